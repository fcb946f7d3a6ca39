#pragma once

#include <chrono>
#include <string>

#include "framework/runtime/application_parts.hpp"
#include "framework/settings/application_context.hpp"

namespace trellis::testing {

// The shipped configuration, its front end served from `origin` ("http://127.0.0.1:PORT").
ApplicationContext context_served_from(const std::string& origin);

// Runs `parts` on GTK as a program of its own and answers the exit code. An application that has not ended
// `give_up_after` its setup is made to end with code 3, so a test that waits for a page fails instead of
// hanging; the timer goes with the run.
int run_test_application(ApplicationContext context, ApplicationParts parts,
                         std::chrono::seconds give_up_after = std::chrono::seconds{60});

} // namespace trellis::testing
