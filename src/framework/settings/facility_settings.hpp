#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

namespace trellis {

// Each facility's settings under its name ("deep-link", "updater"); a facility without an entry starts with
// none. Unordered: nothing may depend on the order of the entries. JSON objects keep their keys in byte
// order.
using FacilitySettings = std::unordered_map<std::string, nlohmann::json>;

} // namespace trellis
