#include "window_capture/capture_result.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace varnu::window_capture {

namespace {

bool is_base64_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

} // namespace

std::size_t count_non_black(std::span<const std::uint8_t> rgba) {
    constexpr std::uint8_t black_limit = 8;
    std::size_t non_black = 0;
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        const std::uint8_t* pixel = rgba.data() + i;
        non_black += (pixel[0] > black_limit || pixel[1] > black_limit || pixel[2] > black_limit) ? 1 : 0;
    }
    return non_black;
}

double non_black_share(std::size_t non_black, std::size_t pixel_count) {
    return pixel_count == 0 ? 0.0 : static_cast<double>(non_black) / static_cast<double>(pixel_count);
}

double non_black_fraction(std::span<const std::uint8_t> rgba) {
    return non_black_share(count_non_black(rgba), rgba.size() / 4);
}

std::string capture_result_to_json(const CaptureResult& result) {
    // Written by hand around the library's scalars: a JSON object would not keep "png" first.
    std::string json;
    json.reserve(result.png.size() + 48);
    json += R"({"png":)";
    // Base64 text needs no escaping, and at several megabytes the library's escaping pass is costly.
    if (std::ranges::all_of(result.png, is_base64_character)) {
        json += '"';
        json += result.png;
        json += '"';
    } else {
        json += nlohmann::json(result.png).dump();
    }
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
