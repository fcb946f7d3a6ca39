#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

// Front-end files the application could serve from its own origin, with their content-security hashes.
struct AssetTable {
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
    std::vector<std::string> global_csp_hashes;                                   // apply to every page
    std::map<std::string, std::vector<std::string>, std::less<>> page_csp_hashes; // by page path

    // The bytes served for `path`, or nothing.
    std::optional<std::span<const std::uint8_t>> get(std::string_view path) const;
    std::vector<std::string> paths() const;
    // The hashes that apply to the page at `path`: the global ones, then the page's own.
    std::vector<std::string> csp_hashes(std::string_view path) const;

    friend bool operator==(const AssetTable&, const AssetTable&) = default;
};

} // namespace trellis
