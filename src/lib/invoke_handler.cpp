/*
 * Routes a front-end command to its ShellCommands handler through a fixed table of thirteen names,
 * searched in order for an exact match. The five system-audio commands move the call into a task
 * on the application's pool and answer from there. Every other command answers on the calling
 * thread. The diagnostics commands first check the caller: the webview must be its window's own,
 * and "userId" must be a string. They then pass the window label and user id on. A failing
 * argument read rejects the call with the error text that CommandArgs gives.
 */
#include "lib/invoke_handler.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "framework/runtime/command_args.hpp"

namespace varnu {

namespace {

using Call = trellis::InvokeCall;

// The task keeps the call, so the answer comes from the worker when the handler ends.
template <class Task>
void spawn(Call& call, Task task) {
    // Fetched before the capture list moves `call` into the task, because the call must not be
    // used once it has been moved from.
    const auto app = call.app();
    app.spawn([task = std::move(task), call = std::move(call)]() mutable { task(std::move(call)); });
}

void system_audio_reason(const ShellCommands& c, Call& call) {
    // The reason value is passed through untouched as JSON, so a null from the handler reaches the
    // page as null.
    spawn(call, [f = c.system_audio_reason](Call call) { std::move(call).resolve(f()); });
}

void system_audio_supported(const ShellCommands& c, Call& call) {
    spawn(call, [f = c.system_audio_supported](Call call) { std::move(call).resolve(f()); });
}

void request_system_audio_permission(const ShellCommands& c, Call& call) {
    spawn(call, [f = c.request_system_audio_permission](Call call) { std::move(call).resolve(f()); });
}

void start_system_audio_capture(const ShellCommands& c, Call& call) {
    // The handle comes from the call the task now owns, because the handler's own reference was
    // moved from.
    spawn(call, [f = c.start_system_audio_capture](Call call) {
        const auto result = f(call.app());
        std::move(call).answer(result);
    });
}

void stop_system_audio_capture(const ShellCommands& c, Call& call) {
    // Stopping has no error path: the call resolves with null once `f` returns.
    spawn(call, [f = c.stop_system_audio_capture](Call call) {
        f();
        std::move(call).resolve(nullptr);
    });
}

void capture_meeting_window(const ShellCommands& c, Call& call) {
    // Not spawned: the capture runs and answers on the handler's own thread.
    std::move(call).answer(c.capture_meeting_window());
}

// Answers true without consulting any ShellCommands member.
void meeting_window_capture_supported(const ShellCommands&, Call& call) {
    std::move(call).resolve(true);
}

void show_native_notification(const ShellCommands& c, Call& call) {
    // "title" is read before "body". The first one missing or not a string rejects the call, and
    // no notification is shown.
    const trellis::CommandArgs args{call};
    auto title = args.string("title");
    if (!title) {
        return std::move(call).reject(std::move(title.error()));
    }
    auto body = args.string("body");
    if (!body) {
        return std::move(call).reject(std::move(body.error()));
    }
    const auto result = c.show_notification(call.app(), *title, *body);
    std::move(call).answer(result);
}

// The diagnostics commands take `app`, `window` and `userId`, in that order.
struct DiagnosticsCaller {
    std::string window;
    std::string user_id;
};

std::expected<DiagnosticsCaller, std::string> diagnostics_caller(const Call& call) {
    // A caller whose webview label differs from its window label is refused before any argument is
    // read.
    if (call.webview_label() != call.window_label()) {
        return std::unexpected{std::string{"current webview is not a WebviewWindow"}};
    }
    auto user_id = trellis::CommandArgs{call}.string("userId");
    if (!user_id) {
        return std::unexpected{std::move(user_id.error())};
    }
    // The window label checked above becomes the `window` that the diagnostics functions check
    // against.
    return DiagnosticsCaller{call.window_label(), std::move(*user_id)};
}

// `Handler` is a pointer to a ShellCommands member with the (app, window, userId) signature. The
// read, clear, enable and detach rows all share this one body.
template <auto Handler>
void diagnostics_command(const ShellCommands& c, Call& call) {
    auto caller = diagnostics_caller(call);
    if (!caller) {
        return std::move(call).reject(std::move(caller.error()));
    }
    std::move(call).answer((c.*Handler)(call.app(), caller->window, caller->user_id));
}

// The caller is checked before the event. A missing "event" rejects with CommandArgs's own error.
// An unreadable one rejects with the error wrapped by `args.error` so that it names the member
// "event".
void recording_diagnostics_append(const ShellCommands& c, Call& call) {
    auto caller = diagnostics_caller(call);
    if (!caller) {
        return std::move(call).reject(std::move(caller.error()));
    }
    const trellis::CommandArgs args{call};
    const auto event_value = args.required("event");
    if (!event_value) {
        return std::move(call).reject(event_value.error());
    }
    auto event = c.read_event(**event_value);
    if (!event) {
        return std::move(call).reject(args.error("event", event.error()));
    }
    std::move(call).answer(c.diagnostics_append(call.app(), caller->window, caller->user_id, *event));
}

using Dispatch = void (*)(const ShellCommands&, Call&);

// The names must be distinct, since the search stops at the first match.
constexpr std::array<std::pair<std::string_view, Dispatch>, 13> command_table{{
    {"system_audio_reason", system_audio_reason},
    {"system_audio_supported", system_audio_supported},
    {"request_system_audio_permission", request_system_audio_permission},
    {"start_system_audio_capture", start_system_audio_capture},
    {"stop_system_audio_capture", stop_system_audio_capture},
    {"capture_meeting_window", capture_meeting_window},
    {"meeting_window_capture_supported", meeting_window_capture_supported},
    {"show_native_notification", show_native_notification},
    {"recording_diagnostics_read", diagnostics_command<&ShellCommands::diagnostics_read>},
    {"recording_diagnostics_append", recording_diagnostics_append},
    {"recording_diagnostics_clear", diagnostics_command<&ShellCommands::diagnostics_clear>},
    {"recording_diagnostics_enable", diagnostics_command<&ShellCommands::diagnostics_enable>},
    {"recording_diagnostics_detach", diagnostics_command<&ShellCommands::diagnostics_detach>},
}};

} // namespace

// A linear search over thirteen rows. On a miss the call is left untouched, so another handler can
// still answer it.
bool invoke_handler(const ShellCommands& commands, trellis::InvokeCall& call) {
    const auto entry = std::ranges::find(command_table, std::string_view{call.command()},
                                         &std::pair<std::string_view, Dispatch>::first);
    if (entry == command_table.end()) {
        return false;
    }
    // Each dispatch function either answers the call or moves it into a worker task, so returning
    // true means the call has been taken over.
    entry->second(commands, call);
    return true;
}

} // namespace varnu
