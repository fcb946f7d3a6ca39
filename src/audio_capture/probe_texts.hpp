#pragma once

#include <string>
#include <string_view>

namespace varnu::audio_capture {

// The probe's two answers, `description` being the failure's platform error text with its lead-in.
std::string audio_subsystem_unavailable_text(std::string_view description);
std::string no_default_playback_device_text(std::string_view description);

} // namespace varnu::audio_capture
