#pragma once

#include <memory>

#include "framework/runtime/extension.hpp"

namespace trellis::gtk {

class FacilityHost;

// Answers the pages' requests for a microphone or a camera as a browser does: the user is asked once per
// site and device, and the answer is kept in the application's data folder, also for the pages' permission
// queries.
std::unique_ptr<Extension> make_media_permission_facility(FacilityHost& host);

} // namespace trellis::gtk
