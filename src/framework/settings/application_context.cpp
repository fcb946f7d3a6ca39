/*
 * Answers two lookups on the compiled configuration: the windows' base URL, chosen by
 * `frontend_source`, and one facility's JSON settings.
 */
#include "framework/settings/application_context.hpp"

namespace trellis {

std::expected<Url, std::string> ApplicationContext::app_url() const {
    if (frontend_source == FrontendSource::development) {
        if (!config.build.dev_url) {
            return std::unexpected{std::string{"the configuration names no development URL"}};
        }
        return *config.build.dev_url;
    }
    // A frontend given as a directory or a file list is not a URL, and it yields the same error as
    // an absent one.
    const auto* url = config.build.frontend ? std::get_if<Url>(&*config.build.frontend) : nullptr;
    if (url == nullptr) {
        return std::unexpected{std::string{"the configuration names no front-end URL"}};
    }
    return *url;
}

nlohmann::json ApplicationContext::facility_settings(std::string_view facility) const {
    const auto found = config.facilities.find(std::string{facility});
    // Returns a copy; json{} is a JSON null.
    return found == config.facilities.end() ? nlohmann::json{} : found->second;
}

} // namespace trellis
