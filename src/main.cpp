#include <cstdlib>

#include "framework/glib/exit_signals.hpp"
#include "lib/run.hpp"

int main(int argc, char** argv) {
    // Watched from the start, so that a signal during start-up ends the shell through its own exit, and kept
    // to the very end: std::exit does not unwind this frame, so a second signal that comes while the process
    // ends (a desktop ending a session sends SIGTERM and at once SIGHUP) is still taken in and dropped.
    trellis::glib::ExitSignalWatch exit_signals;
    std::exit(varnu::run(argc, argv, exit_signals));
}
