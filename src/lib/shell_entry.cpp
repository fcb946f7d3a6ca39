#include "lib/shell_entry.hpp"

#include "lib/run.hpp"

namespace varnu {

int shell_entry(int argc, char** argv) {
    return run(argc, argv);
}

} // namespace varnu
