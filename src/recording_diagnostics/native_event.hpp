#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/runtime/app_handle.hpp"

namespace varnu::recording_diagnostics {

// The shell's own way into the journal: writes a copy of the recording in progress with its event's `at`
// set to now and `kind` and `code` replaced. Writes nothing, silently, without a recording in progress,
// a registered Journal or an unpoisoned lock, and drops the writer's error.
void record_native_event(const trellis::AppHandle& app, std::string_view kind,
                         std::optional<std::int32_t> code);

} // namespace varnu::recording_diagnostics
