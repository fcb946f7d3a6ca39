#pragma once

#include <memory>

#include "framework/extension.hpp"
#include "framework/resource_table.hpp"

namespace trellis {

// The "resources" facility: "close" ({"rid"}) releases one resource of the calling page; whatever a page
// holds is released when it goes away.
std::unique_ptr<Extension> make_resources_extension(std::shared_ptr<ResourceTable> resources);

} // namespace trellis
