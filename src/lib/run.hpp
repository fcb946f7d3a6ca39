#pragma once

namespace varnu {

// Assembles the shell (its extensions in order, the setup hook, the menu-event handler and the command
// dispatcher), builds the compiled configuration on its own thread and runs the application until it ends.
// Answers the process's exit code.
int run(int argc, char** argv);

} // namespace varnu
