#pragma once

#include <string_view>

namespace varnu::config {

inline constexpr std::string_view production_frontend_url = "https://app.varnu.example/";
inline constexpr std::string_view development_frontend_url = "http://localhost:5173/";

// True in a development build (CMake option VARNU_DEVELOPMENT), whose windows load the development server.
bool is_development_build();

// The URL this build's windows load and whose origin counts as local.
std::string_view frontend_url();

} // namespace varnu::config
