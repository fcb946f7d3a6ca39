#include "window_capture/capture_result.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

namespace varnu::window_capture {

namespace {

// True when the text goes into a JSON string as it is (printable ASCII other than the quote and the
// backslash), as base64 text does. Written without branches or an early end so that the compiler can check
// many characters at once.
bool needs_no_escaping(std::string_view text) {
    std::uint8_t special = 0;
    for (const char c : text) {
        const auto u = static_cast<std::uint8_t>(c);
        special |= static_cast<std::uint8_t>((u < 0x20) | (u >= 0x7F) | (u == '"') | (u == '\\'));
    }
    return special == 0;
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
    if (needs_no_escaping(result.png)) {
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
