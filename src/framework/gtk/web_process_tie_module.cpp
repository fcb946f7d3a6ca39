// The module the engine loads into each of its web processes as it starts (see web_process_tie.hpp). The
// process holds the exit signals it inherited from the shell: the kernel ends it when the shell ends instead,
// at once, whether its page's script runs or hangs. Nothing else: the process keeps the signals held while
// the shell lives, so that a signal to the whole group ends only the shell, which then ends the rest.

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include <webkit2/webkit-web-extension.h>

extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* /*extension*/, const GVariant* user_data) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The shell may have ended before the request took hold: this process has then been handed to another.
    auto* shell = const_cast<GVariant*>(user_data);
    if (shell != nullptr && g_variant_is_of_type(shell, G_VARIANT_TYPE_INT32) &&
        ::getppid() != g_variant_get_int32(shell)) {
        ::_exit(0);
    }
}
