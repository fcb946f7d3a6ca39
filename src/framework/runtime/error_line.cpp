#include "framework/runtime/error_line.hpp"

#include <string>
#include <unistd.h>

#include "framework/runtime/file_descriptor.hpp"

namespace trellis {

void write_error_line(std::string_view line) {
    std::string text{line};
    text.push_back('\n');
    // Nowhere left to report a failing stderr.
    write_all(STDERR_FILENO, text);
}

} // namespace trellis
