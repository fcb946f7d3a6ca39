#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/runtime/app_handle.hpp"
#include "framework/runtime/invoke_call.hpp"
#include "recording_diagnostics/event.hpp"

namespace varnu {

using CommandAnswer = std::expected<nlohmann::json, std::string>;
// For answers whose member order is part of their form.
using TextAnswer = std::expected<trellis::JsonText, std::string>;

// The handlers behind the application's commands. The shell wires the subsystems' functions in;
// tests put fakes here.
struct ShellCommands {
    // Run on a worker of the application's pool.
    std::function<nlohmann::json()> system_audio_reason; // null, or the reason text
    std::function<bool()> system_audio_supported;
    std::function<bool()> request_system_audio_permission;
    std::function<std::expected<void, std::string>(const trellis::AppHandle&)> start_system_audio_capture;
    std::function<void()> stop_system_audio_capture;
    // Run on the UI thread as the application ends.
    std::function<void()> stop_system_audio_capture_at_exit;

    // Run on the UI thread.
    std::function<TextAnswer()> capture_meeting_window;
    std::function<std::expected<void, std::string>(const trellis::AppHandle&, const std::string& title,
                                                   const std::string& body)>
        show_notification;

    // The reason why the member "event" is not an event.
    std::function<std::expected<recording_diagnostics::Event, std::string>(const nlohmann::json&)> read_event;
    std::function<TextAnswer(const trellis::AppHandle&, const std::string& window,
                             const std::string& user_id)>
        diagnostics_read;
    std::function<CommandAnswer(const trellis::AppHandle&, const std::string& window,
                                const std::string& user_id, const recording_diagnostics::Event&)>
        diagnostics_append;
    std::function<CommandAnswer(const trellis::AppHandle&, const std::string& window,
                                const std::string& user_id)>
        diagnostics_clear;
    std::function<CommandAnswer(const trellis::AppHandle&, const std::string& window,
                                const std::string& user_id)>
        diagnostics_enable;
    std::function<CommandAnswer(const trellis::AppHandle&, const std::string& window,
                                const std::string& user_id)>
        diagnostics_detach;
};

} // namespace varnu
