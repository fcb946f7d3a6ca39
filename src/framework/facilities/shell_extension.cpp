/*
 * Builds one UrlOpener over the given backend and publishes it as application state during
 * initialize. The pages' "open" command is served through that same object. The command path and
 * anything that reads the state therefore share one URL check and one backend.
 */
#include "framework/facilities/shell_extension.hpp"

#include "framework/runtime/command_args.hpp"

namespace trellis {
namespace {

class ShellExtension final : public Extension {
public:
    explicit ShellExtension(std::shared_ptr<UrlOpenerBackend> backend)
        : m_opener{std::make_shared<UrlOpener>(std::move(backend))} {}

    std::string_view name() const override { return "shell"; }

    std::expected<void, std::string> initialize(const AppHandle& app,
                                                const nlohmann::json& /*settings*/) override {
        // A false from manage is taken to mean an opener is already registered, and this
        // extension's initialization fails.
        if (!app.manage(m_opener)) {
            return std::unexpected{std::string{"a URL opener is already registered"}};
        }
        return {};
    }

    bool handle_command(std::string_view command, InvokeCall& call) override {
        if (command != "open") {
            return false;
        }
        const auto url = CommandArgs{call}.string("url");
        if (!url) {
            std::move(call).reject(url.error());
            return true;
        }
        // open checks the URL before handing it to the backend; either failure's text goes back to
        // the page unchanged.
        if (const auto opened = m_opener->open(*url); !opened) {
            std::move(call).reject(opened.error());
        } else {
            std::move(call).resolve(nullptr);
        }
        return true;
    }

private:
    std::shared_ptr<UrlOpener> m_opener;
};

} // namespace

std::unique_ptr<Extension> make_shell_extension(std::shared_ptr<UrlOpenerBackend> backend) {
    return std::make_unique<ShellExtension>(std::move(backend));
}

} // namespace trellis
