#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/updater/minisign.hpp"
#include "framework/values/semantic_version.hpp"

namespace trellis {

// An update manifest, as the update endpoint serves it:
//   {"version": "2.4.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>",
//                                   "size": 4718592}}}
// "notes", "pub_date" and "size" may be absent; platforms other than this build's are ignored.
struct UpdateManifest {
    SemanticVersion version;
    std::string version_text;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url; // https only
    MinisignSignature signature;
    std::optional<std::uint64_t> size; // the package's length in bytes
};

// This build's platform key in a manifest, such as "linux-x86_64".
std::string_view update_target();

[[nodiscard]] std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text,
                                                                               std::string_view target);

// Whether a signature's trusted comment names `version`: the comment is tab-separated fields, exactly one of
// them "version:" followed by the version text as the manifest gives it (other fields, such as minisign's
// "timestamp:...", may stand beside it). Compared byte for byte: "2.4.0+build.1" is not "2.4.0".
[[nodiscard]] std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                                    std::string_view version);

// Whether `url` is an absolute https URL with a host.
bool is_https_url(std::string_view url);

} // namespace trellis
