#include "framework/bridge/bridge_origin.hpp"

namespace trellis::bridge {

std::variant<Refusal, Admission> admit_request(const RequestFacts& facts, std::string_view local_origin) {
    if (facts.method != "POST") {
        return Refusal{405, "the bridge accepts POST only"};
    }
    // Requests that cannot carry a custom header (images, frames, no-cors fetches) never run anything.
    if (!facts.has_marker) {
        return Refusal{400, "not a bridge call"};
    }
    if (!facts.origin || facts.origin->empty() || *facts.origin == "null") {
        return Refusal{403, "the calling document has no origin"};
    }
    const bool caller_is_local = *facts.origin == local_origin;
    Admission admission;
    admission.local = caller_is_local && facts.top_level_origin && *facts.top_level_origin == local_origin;
    // The answer is readable by the local origin, and by a top-level page calling from its own document (so a
    // remote page learns why it was refused); never by a frame of another origin inside someone else's page.
    if (caller_is_local || (facts.top_level_origin && *facts.origin == *facts.top_level_origin)) {
        admission.allow_origin = std::string{*facts.origin};
    }
    return admission;
}

bool preflight_allowed(std::optional<std::string_view> origin, std::string_view local_origin) {
    return origin && *origin == local_origin;
}

} // namespace trellis::bridge
