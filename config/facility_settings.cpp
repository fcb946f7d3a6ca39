#include <string>
#include <string_view>

#include "config/context_sections.hpp"

namespace varnu::config {
namespace {

// No placeholders: every installation asks the same address.
constexpr std::string_view update_endpoint =
    "https://updates.varnu.example/storage/v1/object/public/downloads/latest.json";

// The public half of the project's own minisign key pair, as the base64 of a public key file (comment line
// and key line). The secret half signs update packages and never enters the repository.
constexpr std::string_view update_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEYzM0E1RDI0Mzk1NTg3QzUKUldURmgxVTVKRjA2ODFtc0phZmQ2"
    "TmprbVpCRldGU2poUzB2VjN3RWUxSHdIR3BNRGpMMWZCcHUK";

} // namespace

trellis::FacilitySettings facility_settings() {
    using nlohmann::json;
    trellis::FacilitySettings settings;
    settings.insert_or_assign("deep-link",
                              json{
                                  {"desktop", json::object({{"schemes", json::array({"varnu"})}})},
                                  {"mobile", json::array()},
                              });
    settings.insert_or_assign("updater", json{
                                             {"endpoints", json::array({std::string{update_endpoint}})},
                                             {"pubkey", std::string{update_public_key}},
                                         });
    return settings;
}

} // namespace varnu::config
