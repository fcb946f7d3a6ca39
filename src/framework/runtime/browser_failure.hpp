#pragma once

#include <functional>

namespace trellis {

// Why a window's web content process failed.
enum class BrowserFailureKind {
    crashed,
    exceeded_memory_limit,
    terminated_by_api,
    unresponsive,
};

// Called on the UI thread each time the web content process of a window fails.
using BrowserFailureHandler = std::function<void(BrowserFailureKind)>;

} // namespace trellis
