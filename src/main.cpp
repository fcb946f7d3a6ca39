#include "lib/shell_entry.hpp"

int main(int argc, char** argv) {
    return varnu::shell_entry(argc, argv);
}
