#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnu::audio_capture {

// How a failed platform call is written into a message: its message, a blank and the code as
// "(0x" + 8 upper-case hex digits + ")"; the code alone, without parentheses, when the message is empty.
std::string platform_error_text(std::string_view message, std::uint32_t code);

// The "{}" of the opening and probe texts: the platform error text after a fixed lead-in that the front
// end may match on.
std::string audio_failure_description(std::string_view message, std::uint32_t code);

} // namespace varnu::audio_capture
