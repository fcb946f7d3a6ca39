/*
 * The setup hook sets up recording diagnostics and turns a failure into one error line, so
 * start-up continues.
 */
#include "lib/setup_app.hpp"

#include "framework/runtime/error_line.hpp"
#include "recording_diagnostics/setup.hpp"

namespace varnu {

void setup_app(const trellis::AppHandle& app) {
    if (const auto setup = recording_diagnostics::setup_recording_diagnostics(app); !setup) {
        trellis::write_error_line("[recording-diagnostics] setup failed: " + setup.error());
    }
}

} // namespace varnu
