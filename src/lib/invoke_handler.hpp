#pragma once

#include "framework/runtime/invoke_call.hpp"
#include "lib/shell_commands.hpp"

namespace varnu {

// The application's command dispatcher: the thirteen commands of the front end, matched by exact name.
// Answers false, leaving the call unanswered, for any other name.
bool invoke_handler(const ShellCommands& commands, trellis::InvokeCall& call);

} // namespace varnu
