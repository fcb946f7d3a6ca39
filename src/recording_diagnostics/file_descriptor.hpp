#pragma once

#include "framework/runtime/file_descriptor.hpp"

namespace varnu::recording_diagnostics {

using trellis::FileDescriptor;

} // namespace varnu::recording_diagnostics
