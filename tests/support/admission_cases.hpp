#pragma once

#include <cstddef>
#include <gtest/gtest.h>
#include <span>
#include <string>

#include "framework/permissions/permission_authority.hpp"

namespace trellis::testing {

// A call put to a permission authority, and how many grants should admit it.
struct AdmissionCase {
    std::string key;
    std::string window;
    std::string webview;
    CallerOrigin origin;
    std::size_t grants;
};

// Counts each case's admitting grants; the call is allowed exactly when there are some.
inline void expect_admissions(const PermissionAuthority& authority, std::span<const AdmissionCase> cases) {
    for (const auto& [key, window, webview, origin, grants] : cases) {
        const auto call = key + " from " + window + "/" + webview + (origin.is_local() ? "" : " (remote)");
        EXPECT_EQ(authority.admitting_grants(key, window, webview, origin).size(), grants) << call;
        EXPECT_EQ(authority.allows(key, window, webview, origin), grants > 0) << call;
    }
}

} // namespace trellis::testing
