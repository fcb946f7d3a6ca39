#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/runtime/app_handle.hpp"

namespace varnu::recording_diagnostics {

// This process's id.
std::uint32_t current_process_id();

// "major.minor.patch" of a kernel release text such as "6.1.0-13-amd64" (missing parts read as 0), or
// "unknown" when it does not begin with a number.
std::string os_version_from_release(std::string_view release);

// The running kernel's version, or "unknown".
std::string os_version();

// The browser engine's version, or "unknown" when it cannot be obtained.
std::string runtime_version(const trellis::AppHandle& app);

} // namespace varnu::recording_diagnostics
