#include "framework/bridge/bridge_origin.hpp"

namespace trellis::bridge {
namespace {

std::string lowered(std::string_view text) {
    std::string result{text};
    for (auto& character : result) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return result;
}

std::optional<int> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    return std::nullopt;
}

} // namespace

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

std::optional<std::string> serialize_origin(std::string_view scheme, std::string_view host, int port) {
    const auto scheme_text = lowered(scheme);
    const auto known_default = default_port(scheme_text);
    if (!known_default || host.empty()) {
        return std::nullopt;
    }
    // GUri gives IPv6 literals without their brackets.
    const bool ipv6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
    // Appended piece by piece: "literal" + std::string trips a false -Wrestrict of GCC 12 at -O3.
    auto origin = scheme_text + "://";
    origin += ipv6 ? '[' + lowered(host) + ']' : lowered(host);
    if (port > 0 && port != *known_default) {
        origin += ':';
        origin += std::to_string(port);
    }
    return origin;
}

} // namespace trellis::bridge
