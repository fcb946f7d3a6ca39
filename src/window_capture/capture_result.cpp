#include "window_capture/capture_result.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace varnu::window_capture {

double non_black_fraction(std::span<const std::uint8_t> rgba) {
    const std::size_t pixel_count = rgba.size() / 4;
    if (pixel_count == 0) {
        return 0.0;
    }
    constexpr std::uint8_t black_limit = 8;
    std::size_t non_black = 0;
    for (std::size_t i = 0; i < pixel_count; ++i) {
        const std::uint8_t* pixel = rgba.data() + i * 4;
        non_black += (pixel[0] > black_limit || pixel[1] > black_limit || pixel[2] > black_limit) ? 1 : 0;
    }
    return static_cast<double>(non_black) / static_cast<double>(pixel_count);
}

std::string capture_result_to_json(const CaptureResult& result) {
    // Written by hand around the library's scalars: a JSON object would not keep "png" first.
    std::string json = R"({"png":)";
    json += nlohmann::json(result.png).dump();
    json += R"(,"non_black":)";
    if (result.non_black && std::isfinite(*result.non_black)) {
        json += nlohmann::json(*result.non_black).dump();
    } else {
        json += "null";
    }
    json += '}';
    return json;
}

} // namespace varnu::window_capture
