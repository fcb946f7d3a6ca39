#pragma once

#include <string_view>

namespace trellis {

// Writes `line` and a line feed to the standard error stream in one write, so that lines of different
// threads never interleave.
void write_error_line(std::string_view line);

} // namespace trellis
