#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/semantic_version.hpp"
#include "framework/updater/minisign.hpp"

namespace trellis {

// An update manifest, as the update endpoint serves it:
//   {"version": "2.4.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}
// "notes" and "pub_date" may be absent; platforms other than this build's are ignored.
struct UpdateManifest {
    SemanticVersion version;
    std::string version_text;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url; // https only
    MinisignSignature signature;
};

// This build's platform key in a manifest, such as "linux-x86_64".
std::string_view update_target();

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text,
                                                                 std::string_view target);

// Whether `url` is an absolute https URL with a host.
bool is_https_url(std::string_view url);

} // namespace trellis
