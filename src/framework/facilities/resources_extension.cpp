/*
 * Exposes the shared ResourceTable to pages as the "resources" extension. Its one command,
 * "close", drops a single id from the calling webview's resources. The page-gone hook drops
 * everything that webview holds at once.
 */
#include "framework/facilities/resources_extension.hpp"

#include <limits>

#include "framework/runtime/command_args.hpp"

namespace trellis {
namespace {

class ResourcesExtension final : public Extension {
public:
    explicit ResourcesExtension(std::shared_ptr<ResourceTable> resources)
        : m_resources{std::move(resources)} {}

    std::string_view name() const override { return "resources"; }

    bool handle_command(std::string_view command, InvokeCall& call) override {
        if (command != "close") {
            return false;
        }
        const CommandArgs args{call};
        // The table never issues 0, so the range starts at 1; the upper bound keeps the cast below
        // lossless.
        const auto rid = args.integer("rid", 1, std::numeric_limits<ResourceId>::max());
        if (!rid) {
            std::move(call).reject(rid.error());
            return true;
        }
        // Keyed by the caller's own webview label, so a page can only close ids it created itself.
        if (auto closed = m_resources->close(call.webview_label(), static_cast<ResourceId>(*rid)); !closed) {
            std::move(call).reject(args.error("rid", closed.error()));
            return true;
        }
        std::move(call).resolve(nullptr);
        return true;
    }

    void on_page_gone(std::string_view webview_label) override { m_resources->release_page(webview_label); }

private:
    std::shared_ptr<ResourceTable> m_resources;
};

} // namespace

std::unique_ptr<Extension> make_resources_extension(std::shared_ptr<ResourceTable> resources) {
    return std::make_unique<ResourcesExtension>(std::move(resources));
}

} // namespace trellis
