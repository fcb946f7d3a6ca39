/*
 * Implements the lexical path functions on top of one splitter, components, which drops empty
 * parts so that repeated and trailing slashes vanish. Whether a path is absolute is read
 * separately from its first byte.
 */
#include "framework/facilities/path_operations.hpp"

namespace trellis {
namespace {

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Splits "//a///b/" into a and b. The npos check ends the loop after the last part.
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

} // namespace

bool is_absolute_path(std::string_view path) {
    return path.starts_with('/');
}

std::string normalize_path(std::string_view path) {
    const bool absolute = is_absolute_path(path);
    std::vector<std::string_view> kept;
    for (const auto part : components(path)) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            // A leading ".." of a relative path is kept and stacks, so "a/../../b" gives "../b".
            // At the root it is dropped, so "/.." gives "/".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(part);
            }
            continue;
        }
        kept.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t index = 0; index < kept.size(); ++index) {
        if (index > 0) {
            result += '/';
        }
        result += kept[index];
    }
    return result.empty() ? "." : result;
}

std::string join_paths(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += '/';
        }
        // An absolute later part does not restart: ["a", "/b"] joins to "a//b", which normalises
        // to "a/b".
        joined += part;
    }
    return normalize_path(joined);
}

std::string resolve_paths(std::string_view current_dir, const std::vector<std::string>& parts) {
    std::string resolved{current_dir};
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        // With current_dir "/home/u" and parts x, /etc, ../y, this yields "/etc/../y", which
        // normalises to "/y".
        resolved = is_absolute_path(part) ? part : resolved + "/" + part;
    }
    return normalize_path(resolved);
}

std::string dirname_of(std::string_view path) {
    const auto parts = components(path);
    if (parts.size() <= 1) {
        return is_absolute_path(path) ? "/" : ".";
    }
    std::string result = is_absolute_path(path) ? "/" : "";
    // Components are kept as written, not normalised, so "/a/./b" gives "/a/.".
    for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
        if (index > 0) {
            result += '/';
        }
        result += parts[index];
    }
    return result;
}

std::string basename_of(std::string_view path, std::string_view suffix) {
    const auto parts = components(path);
    if (parts.empty()) {
        return "";
    }
    std::string_view name = parts.back();
    // The suffix is removed only when something remains, so basename_of(".txt", ".txt") stays
    // ".txt".
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) {
        name.remove_suffix(suffix.size());
    }
    return std::string{name};
}

std::string extension_of(std::string_view path) {
    const auto name = basename_of(path);
    const auto dot = name.rfind('.');
    // The check for a dot at index 0 covers ".profile". ".." needs its own check because its last
    // dot is at index 1. "a.tar.gz" gives "gz", and "a." gives "".
    if (dot == std::string::npos || dot == 0 || name == "..") {
        return "";
    }
    return name.substr(dot + 1);
}

bool has_parent_component(std::string_view path) {
    for (const auto part : components(path)) {
        if (part == "..") {
            return true;
        }
    }
    return false;
}

} // namespace trellis
