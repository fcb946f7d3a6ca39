/*
 * Tests admit_request's verdict on bridge requests, made from the method, the marker header and
 * the origins involved, and preflight_allowed for CORS preflights. An admission carries whether
 * the caller is local and, when the page may read the answer, the origin to echo; a refusal
 * carries an HTTP status.
 */
#include <gtest/gtest.h>

#include "framework/bridge/bridge_origin.hpp"

namespace trellis::bridge {
namespace {

constexpr std::string_view local = "https://app.varnu.example";

struct OriginCase {
    const char* name;
    RequestFacts facts;
    bool admitted;
    bool local_caller;
    bool readable; // the page may read the answer (Access-Control-Allow-Origin echoed)
};

// Facts are the method, whether the marker header is present, the request origin and, as the row
// names show, the top-level page's origin; only the row with both origins equal to local is a
// local caller.
TEST(BridgeOrigin, AdmitsOnlyWhatTheEngineVouchesFor) {
    const OriginCase cases[] = {
        {"local page", {"POST", true, local, local}, true, true, true},
        {"remote top-level page",
         {"POST", true, "https://evil.example", "https://evil.example"},
         true,
         false,
         true},
        {"cross-origin iframe in a local page",
         {"POST", true, "https://evil.example", local},
         true,
         false,
         false},
        {"sandboxed iframe in a local page", {"POST", true, "null", local}, false, false, false},
        {"document without origin", {"POST", true, std::nullopt, local}, false, false, false},
        {"empty origin", {"POST", true, "", local}, false, false, false},
        {"remote top-level page framing a local page",
         {"POST", true, local, "https://evil.example"},
         true,
         false,
         true},
        {"webview without a page", {"POST", true, local, std::nullopt}, true, false, true},
        {"same host, other port",
         {"POST", true, "https://app.varnu.example:8443", local},
         true,
         false,
         false},
        {"same host, other scheme", {"POST", true, "http://app.varnu.example", local}, true, false, false},
        {"origin differing in case", {"POST", true, "https://APP.varnu.example", local}, true, false, false},
        {"no-cors request (no marker header)", {"POST", false, local, local}, false, false, false},
        {"image or frame load", {"GET", false, std::nullopt, local}, false, false, false},
        {"GET with the marker", {"GET", true, local, local}, false, false, false},
    };
    for (const auto& test : cases) {
        const auto verdict = admit_request(test.facts, local);
        const auto* admission = std::get_if<Admission>(&verdict);
        // Fatal so that a wrong verdict stops the run before the checks below.
        ASSERT_EQ(admission != nullptr, test.admitted) << test.name;
        if (admission != nullptr) {
            EXPECT_EQ(admission->local, test.local_caller) << test.name;
            EXPECT_EQ(admission->allow_origin.has_value(), test.readable) << test.name;
            if (admission->allow_origin) {
                // The echoed value must be the request's own Origin value.
                EXPECT_EQ(*admission->allow_origin, *test.facts.origin) << test.name;
            }
        }
    }
}

TEST(BridgeOrigin, RefusalsSayWhy) {
    const auto status_of = [](const RequestFacts& facts) {
        // std::get throws std::bad_variant_access if the request is admitted instead.
        return std::get<Refusal>(admit_request(facts, local)).status;
    };
    // 405 for a method other than POST, 400 without the marker header, 403 for the opaque "null"
    // origin.
    EXPECT_EQ(status_of({"GET", true, local, local}), 405);
    EXPECT_EQ(status_of({"POST", false, local, local}), 400);
    EXPECT_EQ(status_of({"POST", true, "null", local}), 403);
}

TEST(BridgeOrigin, PreflightOnlyForTheLocalOrigin) {
    // Only the exact local origin passes; a remote, "null" or absent origin is refused.
    EXPECT_TRUE(preflight_allowed(local, local));
    EXPECT_FALSE(preflight_allowed("https://evil.example", local));
    EXPECT_FALSE(preflight_allowed("null", local));
    EXPECT_FALSE(preflight_allowed(std::nullopt, local));
}
} // namespace
} // namespace trellis::bridge
