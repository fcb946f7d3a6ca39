#include "framework/glib/exit_signals.hpp"

#include <csignal>
#include <cstdio>

#include <glib-unix.h>
#include <glib.h>

namespace trellis::glib {
namespace {

gboolean on_exit_signal(gpointer watch) {
    // A GLib callback: nothing may leave by exception.
    try {
        (*static_cast<std::function<void()>*>(watch))();
    } catch (...) {
        std::fputs("[trellis] the exit-signal handler failed\n", stderr);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

ExitSignalWatch::ExitSignalWatch(std::function<void()> on_signal) : m_on_signal{std::move(on_signal)} {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        m_sources.push_back(g_unix_signal_add(signal, on_exit_signal, &m_on_signal));
    }
}

ExitSignalWatch::~ExitSignalWatch() {
    // GLib puts back the default action once a signal has no source left.
    for (const auto source : m_sources) {
        g_source_remove(source);
    }
}

} // namespace trellis::glib
