/*
 * Finds a deep link among the command-line arguments and answers "get_current" with it. initialize
 * reads the "deep-link" settings and searches the arguments once for one whose scheme is among the
 * configured desktop schemes. The result is kept in m_current. Before initialize succeeds, or when
 * nothing matched, "get_current" answers null.
 */
#include "framework/facilities/deep_link_extension.hpp"

#include <algorithm>

#include "framework/runtime/command_args.hpp"

namespace trellis {
namespace {

// Only ASCII letters are lowered and other bytes stay as they are, which is enough to compare
// schemes without regard to case.
std::string lower_ascii(std::string_view text) {
    std::string lowered{text};
    std::ranges::transform(lowered, lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lowered;
}

// URL scheme syntax: a letter, then letters, digits, '+', '-' or '.'. An empty scheme is refused.
bool is_valid_scheme(std::string_view scheme) {
    const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return !scheme.empty() && is_alpha(scheme.front()) && std::ranges::all_of(scheme, [&](char c) {
        return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

std::unexpected<std::string> settings_error(std::string_view reason) {
    return std::unexpected{"invalid settings for \"deep-link\": " + std::string{reason}};
}

class DeepLinkExtension final : public Extension {
public:
    explicit DeepLinkExtension(std::vector<std::string> arguments) : m_arguments{std::move(arguments)} {}

    std::string_view name() const override { return "deep-link"; }

    std::expected<void, std::string> initialize(const AppHandle& /*app*/,
                                                const nlohmann::json& settings) override {
        // A settings error fails initialisation and leaves m_current empty.
        auto read = read_deep_link_settings(settings);
        if (!read) {
            return std::unexpected{read.error()};
        }
        // Searched once, so later queries all see this result.
        m_current = find_deep_link(m_arguments, read->desktop_schemes);
        return {};
    }

    bool handle_command(std::string_view command, InvokeCall& call) override {
        if (command != "get_current") {
            return false;
        }
        std::move(call).resolve(m_current ? nlohmann::json(*m_current) : nlohmann::json(nullptr));
        return true;
    }

private:
    std::vector<std::string> m_arguments;
    std::optional<std::string> m_current;
};

} // namespace

std::expected<DeepLinkSettings, std::string> read_deep_link_settings(const nlohmann::json& entry) {
    DeepLinkSettings settings;
    // Null settings mean no schemes, so no argument can match.
    if (entry.is_null()) {
        return settings;
    }
    if (!entry.is_object()) {
        return settings_error("expected an object");
    }
    // "mobile" is only type-checked and its contents are ignored.
    if (const auto mobile = entry.find("mobile"); mobile != entry.end() && !mobile->is_array()) {
        return settings_error("\"mobile\" must be an array");
    }
    const auto desktop = entry.find("desktop");
    if (desktop == entry.end()) {
        return settings;
    }
    if (!desktop->is_object()) {
        return settings_error("\"desktop\" must be an object");
    }
    const auto schemes = desktop->find("schemes");
    if (schemes == desktop->end()) {
        return settings;
    }
    if (!schemes->is_array()) {
        return settings_error("\"desktop.schemes\" must be an array of strings");
    }
    // One bad entry fails the whole settings, with the entry's JSON in the message. "HTTPS" is
    // accepted and stored as "https", and duplicates are kept.
    for (const auto& scheme : *schemes) {
        if (!scheme.is_string() || !is_valid_scheme(scheme.get_ref<const std::string&>())) {
            return settings_error("\"desktop.schemes\" holds " + scheme.dump() +
                                  ", which is not a URL scheme");
        }
        settings.desktop_schemes.push_back(lower_ascii(scheme.get_ref<const std::string&>()));
    }
    return settings;
}

std::optional<std::string> find_deep_link(std::span<const std::string> arguments,
                                          std::span<const std::string> schemes) {
    for (const auto& argument : arguments) {
        // Arguments without a colon are skipped. The scheme is the text before the first colon,
        // e.g. "MyApp:open?x" gives "myapp". The argument is returned unchanged, the first match
        // in argument order wins, and nothing past the scheme is validated.
        const auto colon = argument.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const auto scheme = lower_ascii(std::string_view{argument}.substr(0, colon));
        if (std::ranges::find(schemes, scheme) != schemes.end()) {
            return argument;
        }
    }
    return std::nullopt;
}

std::unique_ptr<Extension> make_deep_link_extension(std::vector<std::string> arguments) {
    return std::make_unique<DeepLinkExtension>(std::move(arguments));
}

} // namespace trellis
