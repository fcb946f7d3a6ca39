#include "audio_capture/probe_texts.hpp"

namespace varnu::audio_capture {

std::string audio_subsystem_unavailable_text(std::string_view description) {
    return "Windows audio subsystem unavailable (COM/MMDevice): " + std::string{description};
}

std::string no_default_playback_device_text(std::string_view description) {
    // The run of 22 blanks is part of the text the front end receives.
    return "No default playback device for loopback capture: " + std::string{description} +
           ".                      Check that an output device is set as Default in Sound settings.";
}

} // namespace varnu::audio_capture
