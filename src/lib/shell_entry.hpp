#pragma once

namespace varnu {

// The program's entry: assembles the shell and runs it until the application ends.
int shell_entry(int argc, char** argv);

} // namespace varnu
