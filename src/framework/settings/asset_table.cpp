/*
 * Looks up served files and their content-security hashes in the table's maps.
 */
#include "framework/settings/asset_table.hpp"

namespace trellis {

std::optional<std::span<const std::uint8_t>> AssetTable::get(std::string_view path) const {
    const auto found = files.find(path);
    if (found == files.end()) {
        return std::nullopt;
    }
    // The span views bytes owned by the table, valid while that entry is unchanged.
    return std::span<const std::uint8_t>{found->second};
}

std::vector<std::string> AssetTable::paths() const {
    std::vector<std::string> result;
    result.reserve(files.size());
    // Paths come out in the map's ascending byte order.
    for (const auto& [path, bytes] : files) {
        result.push_back(path);
    }
    return result;
}

std::vector<std::string> AssetTable::csp_hashes(std::string_view path) const {
    // The global hashes come first, then the page's own; a path without an entry gets only the
    // global ones, and duplicates are kept.
    auto result = global_csp_hashes;
    if (const auto found = page_csp_hashes.find(path); found != page_csp_hashes.end()) {
        result.insert(result.end(), found->second.begin(), found->second.end());
    }
    return result;
}

} // namespace trellis
