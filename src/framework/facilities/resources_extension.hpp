#pragma once

#include <memory>

#include "framework/facilities/resource_table.hpp"
#include "framework/runtime/extension.hpp"

namespace trellis {

// The "resources" facility: "close" ({"rid"}) releases one resource of the calling page; whatever a page
// holds is released when it goes away.
std::unique_ptr<Extension> make_resources_extension(std::shared_ptr<ResourceTable> resources);

} // namespace trellis
