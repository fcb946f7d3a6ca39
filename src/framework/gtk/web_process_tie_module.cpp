// The module the engine loads into each of its web processes as it starts (see web_process_tie.hpp). The
// process holds the exit signals it inherited from the shell: the kernel ends it when the shell ends instead,
// at once, whether its page's script runs or hangs. Nothing else: the process keeps the signals held while
// the shell lives, so that a signal to the whole group ends only the shell, which then ends the rest.
//
// A shell that ended before this took hold leaves a process whose page has not loaded yet, hung by nothing:
// it ends with its connection.

#include <csignal>
#include <sys/prctl.h>

#include <webkit2/webkit-web-extension.h>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* /*extension*/) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}
