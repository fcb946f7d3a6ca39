#include "lib/shell_entry.hpp"

#include "framework/error_line.hpp"

namespace varnu {

int shell_entry(int /*argc*/, char** /*argv*/) {
    trellis::write_error_line("[varnu] the shell is not assembled yet");
    return 1;
}

} // namespace varnu
