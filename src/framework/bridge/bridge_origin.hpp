#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trellis::bridge {

// What the engine tells about one bridge request; nothing here comes from page script.
struct RequestFacts {
    std::string_view method;
    bool has_marker = false;
    // The Origin header that the engine set for the calling document; absent when it sent none.
    std::optional<std::string_view> origin;
    // The origin of the top-level page of the calling webview; absent when it has none.
    std::optional<std::string_view> top_level_origin;
};

// A request that must not run anything. `status` is the HTTP status of the answer.
struct Refusal {
    int status = 0;
    std::string reason;
};

// A request that may go on to dispatch. Only a local caller may use application commands and facility grants
// for local pages; the answer is readable by the page only when `allow_origin` is set (the local origin, or a
// top-level page calling from its own document).
struct Admission {
    bool local = false;
    std::optional<std::string> allow_origin;
};

// The verdict for a request whose method is not OPTIONS (preflights: see `preflight_allowed`).
// Local means: the calling document and the webview's top-level page both have exactly `local_origin`.
std::variant<Refusal, Admission> admit_request(const RequestFacts& facts, std::string_view local_origin);

// A CORS preflight is answered positively only for the local origin.
bool preflight_allowed(std::optional<std::string_view> origin, std::string_view local_origin);

} // namespace trellis::bridge
