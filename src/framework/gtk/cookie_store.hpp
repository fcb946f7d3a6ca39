#pragma once

#include <webkit2/webkit2.h>

namespace trellis::gtk {

// Keeps the cookies of `context` that have an expiry (a login) in a file beside what its pages store, in
// the engine's data folder for this program, closed to other users; session cookies end with the process.
// Where the file cannot be had, says why in one line on standard error, and the cookies end with the process.
// Call before the context's first web view loads.
void keep_cookies(WebKitWebContext* context);

} // namespace trellis::gtk
