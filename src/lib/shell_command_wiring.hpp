#pragma once

#include "lib/shell_commands.hpp"

namespace varnu {

// The application's commands wired to the subsystems and the desktop.
ShellCommands desktop_shell_commands();

} // namespace varnu
