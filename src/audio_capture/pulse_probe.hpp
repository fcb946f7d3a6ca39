#pragma once

#include <expected>
#include <string>

namespace varnu::audio_capture {

// Connects to the sound server, asks it for its default sink and disconnects; opens no stream. Answers the
// "audio subsystem unavailable" text when no server answers and the "no default playback device" text when
// it has no default sink. A server that hangs is given as long as an opening gives it.
[[nodiscard]] std::expected<void, std::string> probe_system_audio();

} // namespace varnu::audio_capture
