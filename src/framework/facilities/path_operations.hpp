#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trellis {

// Lexical operations on "/"-separated paths: nothing here looks at the file system.

bool is_absolute_path(std::string_view path);

// Removes "." components, repeated and trailing separators, and ".." after a named component; ".." at the
// start of a relative path stays, at the root it goes. The empty path normalises to ".".
std::string normalize_path(std::string_view path);

// The parts joined with "/" and normalised; empty parts are skipped. "." when nothing remains.
std::string join_paths(const std::vector<std::string>& parts);

// Each part applied in turn to `current_dir` (an absolute part starts afresh), normalised.
std::string resolve_paths(std::string_view current_dir, const std::vector<std::string>& parts);

// "/a/b" for "/a/b/c", "/" for "/a", "." for "a".
std::string dirname_of(std::string_view path);

// The last component ("" for "/"), without `suffix` when it ends with it and is longer.
std::string basename_of(std::string_view path, std::string_view suffix = {});

// The extension of the last component without its dot; "" when it has none (".profile" has none).
std::string extension_of(std::string_view path);

bool has_parent_component(std::string_view path);

} // namespace trellis
