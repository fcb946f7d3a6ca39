/*
 * Fills a ShellCommands with the desktop's implementations. The audio functions are assigned
 * directly. Window capture goes through one shared capture object. Notifications go through the
 * application's registered Notifier, looked up per call. The diagnostics functions that return no
 * value are adapted by `as_answer`, so the page receives JSON null on success and the error text
 * otherwise. The read and event-parsing functions are assigned as they are, since their signatures
 * already match the ShellCommands members.
 */
#include "lib/shell_command_wiring.hpp"

#include "audio_capture/pulse_system_audio_commands.hpp"
#include "framework/facilities/notifier.hpp"
#include "recording_diagnostics/commands.hpp"
#include "recording_diagnostics/event_value_reader.hpp"
#include "window_capture/x11_capture.hpp"

namespace varnu {

namespace {

// Converts an empty success into a JSON null answer and keeps the error text unchanged. For
// example, a clear that succeeds answers null, and one that fails answers its error string.
CommandAnswer as_answer(std::expected<void, std::string> result) {
    if (!result) {
        return std::unexpected{std::move(result.error())};
    }
    return nullptr;
}

} // namespace

ShellCommands desktop_shell_commands() {
    namespace audio = audio_capture;
    namespace diagnostics = recording_diagnostics;
    ShellCommands commands;
    commands.system_audio_reason = audio::system_audio_reason;
    commands.system_audio_supported = audio::system_audio_supported;
    commands.request_system_audio_permission = audio::request_system_audio_permission;
    commands.start_system_audio_capture = audio::start_system_audio_capture;
    commands.stop_system_audio_capture = audio::stop_system_audio_capture;
    commands.stop_system_audio_capture_at_exit = audio::stop_system_audio_capture_at_exit;

    // The capture's buffers live as long as the commands: they are reused by every capture of the same size.
    commands.capture_meeting_window =
        [capture = std::make_shared<window_capture::MeetingWindowCapture>()]() -> TextAnswer {
        auto result = capture->capture();
        if (!result) {
            return std::unexpected{std::move(result.error())};
        }
        // Wrapped as JsonText so the result's member order reaches the page as written.
        return trellis::JsonText{window_capture::capture_result_to_json(*result)};
    };
    commands.show_notification = [](const trellis::AppHandle& app, const std::string& title,
                                    const std::string& body) -> std::expected<void, std::string> {
        // Looked up per call, so a missing facility becomes an error answer and not a null
        // dereference.
        const auto notifier = app.try_state<trellis::Notifier>();
        if (!notifier) {
            return std::unexpected{std::string{"the notification facility is not registered"}};
        }
        return notifier->show(title, body);
    };

    commands.read_event = diagnostics::deserialize_event_from_value;
    commands.diagnostics_read = diagnostics::recording_diagnostics_read;
    commands.diagnostics_append = [](const trellis::AppHandle& app, const std::string& window,
                                     const std::string& user_id, const diagnostics::Event& event) {
        return as_answer(diagnostics::recording_diagnostics_append(app, window, user_id, event));
    };
    commands.diagnostics_clear = [](const trellis::AppHandle& app, const std::string& window,
                                    const std::string& user_id) {
        return as_answer(diagnostics::recording_diagnostics_clear(app, window, user_id));
    };
    commands.diagnostics_enable = [](const trellis::AppHandle& app, const std::string& window,
                                     const std::string& user_id) {
        return as_answer(diagnostics::recording_diagnostics_enable(app, window, user_id));
    };
    commands.diagnostics_detach = [](const trellis::AppHandle& app, const std::string& window,
                                     const std::string& user_id) {
        return as_answer(diagnostics::recording_diagnostics_detach(app, window, user_id));
    };
    return commands;
}

} // namespace varnu
