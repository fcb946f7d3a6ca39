/*
 * Turns the text an update endpoint serves into an UpdateManifest, validating each field and
 * reading only the entry for one platform key. It also checks that a signature's trusted comment
 * names the offered version. parse_update_manifest parses the JSON and then the version. It reads
 * the optional fields through optional_text and optional_size and requires an https package url.
 * It decodes the signature field twice: from base64 to the .minisig text, then into its parts.
 * Each failure returns an error with the prefix built by malformed.
 */
#include "framework/updater/update_manifest.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "framework/values/json_text.hpp"

namespace trellis {
namespace {

std::unexpected<std::string> malformed(std::string_view reason) {
    return std::unexpected{"the update manifest is malformed: " + std::string{reason}};
}

// An absent key and JSON null both mean no value. Any other value that is not a string is an
// error, not ignored.
std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& object,
                                                                     const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::optional<std::string>{};
    }
    if (!found->is_string()) {
        return malformed(std::string{"\""} + key + "\" is not a string");
    }
    return found->get<std::string>();
}

std::expected<std::optional<std::uint64_t>, std::string> optional_size(const nlohmann::json& object) {
    const auto found = object.find("size");
    if (found == object.end() || found->is_null()) {
        return std::optional<std::uint64_t>{};
    }
    // Zero is refused along with negative numbers and fractions, so a size that is present is at
    // least 1 byte. A negative integer such as -5 is not number_unsigned.
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() == 0) {
        return malformed("\"size\" is not a positive whole number of bytes");
    }
    return found->get<std::uint64_t>();
}

} // namespace

// The target is chosen at compile time: a build for any other architecture fails to compile rather
// than asking for another platform's package.
std::string_view update_target() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
#error "no update target for this architecture"
#endif
}

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) {
        return false;
    }
    const bool https = std::equal(scheme.begin(), scheme.end(), url.begin(), [](char expected, char c) {
        return expected == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    });
    const auto host_start = url[scheme.size()];
    // A space, control byte or DEL anywhere in the url rejects it. Bytes from 0x80 upward pass.
    const bool clean = std::ranges::none_of(url, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    return https && clean && host_start != '/' && host_start != '?' && host_start != '#';
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text,
                                                                 std::string_view target) {
    const auto parsed = parse_json_text(text);
    if (!parsed) {
        return malformed(parsed.error());
    }
    const auto& document = *parsed;
    if (!document.is_object()) {
        return malformed("not a JSON object");
    }
    UpdateManifest manifest;
    const auto version = document.find("version");
    if (version == document.end() || !version->is_string()) {
        return malformed("\"version\" is missing or not a string");
    }
    manifest.version_text = version->get<std::string>();
    auto parsed_version = SemanticVersion::parse(manifest.version_text);
    if (!parsed_version) {
        return malformed("\"version\" is not a semantic version: " + parsed_version.error());
    }
    manifest.version = std::move(*parsed_version);
    auto notes = optional_text(document, "notes");
    auto pub_date = optional_text(document, "pub_date");
    if (!notes || !pub_date) {
        return std::unexpected{!notes ? notes.error() : pub_date.error()};
    }
    manifest.notes = std::move(*notes);
    manifest.pub_date = std::move(*pub_date);

    const auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object()) {
        return malformed("\"platforms\" is missing or not an object");
    }
    // Only the target's entry is examined, so a malformed entry for another platform does not fail
    // the parse.
    const auto platform = platforms->find(target);
    if (platform == platforms->end()) {
        return malformed("no package for \"" + std::string{target} + "\"");
    }
    if (!platform->is_object()) {
        return malformed("\"platforms." + std::string{target} + "\" is not an object");
    }
    const auto url = platform->find("url");
    if (url == platform->end() || !url->is_string() || !is_https_url(url->get_ref<const std::string&>())) {
        return malformed("\"url\" is missing or not an https URL");
    }
    manifest.url = url->get<std::string>();
    const auto signature = platform->find("signature");
    if (signature == platform->end() || !signature->is_string()) {
        return malformed("\"signature\" is missing or not a string");
    }
    // The field holds a whole .minisig file in base64, and the lines of that file hold base64
    // again.
    const auto signature_text = decode_base64(signature->get_ref<const std::string&>());
    if (!signature_text) {
        return malformed("\"signature\" is not base64");
    }
    auto parsed_signature = parse_minisign_signature(*signature_text);
    if (!parsed_signature) {
        return malformed("\"signature\": " + parsed_signature.error());
    }
    manifest.signature = std::move(*parsed_signature);
    auto size = optional_size(*platform);
    if (!size) {
        return std::unexpected{size.error()};
    }
    manifest.size = *size;
    return manifest;
}

std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      std::string_view version) {
    constexpr std::string_view version_field = "version:";
    std::optional<std::string_view> signed_version;
    std::size_t start = 0;
    // Using <= lets an empty comment give one empty field, and a comment ending in a tab give a
    // final empty field. start passes the size after the last field, which ends the loop. For
    // "timestamp:1\tversion:2.4.0" the fields are "timestamp:1" and "version:2.4.0", which gives
    // "2.4.0".
    while (start <= trusted_comment.size()) {
        const auto end = std::min(trusted_comment.find('\t', start), trusted_comment.size());
        const auto field = trusted_comment.substr(start, end - start);
        if (field.starts_with(version_field)) {
            // A second version field is refused rather than picking one, so a comment cannot name
            // two versions and match either of them.
            if (signed_version) {
                return std::unexpected{std::string{"the package's signature names more than one version"}};
            }
            signed_version = field.substr(version_field.size());
        }
        start = end + 1;
    }
    if (!signed_version) {
        return std::unexpected{"the package's signature names no version: its trusted comment must hold \"" +
                               std::string{version_field} + std::string{version} + "\""};
    }
    // The comparison is against the manifest's version text, not its parsed version, so two
    // spellings that differ fail.
    if (*signed_version != version) {
        return std::unexpected{"the package's signature is for version \"" + std::string{*signed_version} +
                               "\", not for the offered version \"" + std::string{version} + "\""};
    }
    return {};
}

} // namespace trellis
