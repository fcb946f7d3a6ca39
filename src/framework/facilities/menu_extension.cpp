/*
 * Makes the menu facility an Extension whose handle_command maps each command name to a
 * MenuCommands member and answers the call with whatever that member returns. The extension owns a
 * single MenuCommands, which holds the shared resource table and the presenter, so every command
 * of the facility works on the same menus. The class sits in an anonymous namespace, so
 * make_menu_extension is how other code gets one.
 */
#include "framework/facilities/menu_extension.hpp"

#include <utility>

#include "framework/facilities/menu_commands.hpp"

namespace trellis {
namespace {

class MenuExtension final : public Extension {
public:
    MenuExtension(std::shared_ptr<ResourceTable> resources, std::unique_ptr<MenuPresenter> presenter)
        : m_commands{std::move(resources), std::move(presenter)} {}

    std::string_view name() const override { return "menu"; }

    bool handle_command(std::string_view command, InvokeCall& call) override {
        using Handler = MenuCommands::Answer (MenuCommands::*)(const InvokeCall&);
        // Built once; names must match exactly, and both *_for_nsapp names route to the same
        // refusing handler.
        static constexpr std::pair<std::string_view, Handler> handlers[] = {
            {"new", &MenuCommands::create},
            {"create_default", &MenuCommands::create_default},
            {"append", &MenuCommands::append},
            {"prepend", &MenuCommands::prepend},
            {"insert", &MenuCommands::insert},
            {"remove", &MenuCommands::remove},
            {"remove_at", &MenuCommands::remove_at},
            {"items", &MenuCommands::items},
            {"get", &MenuCommands::get},
            {"popup", &MenuCommands::popup},
            {"set_as_app_menu", &MenuCommands::set_as_app_menu},
            {"set_as_window_menu", &MenuCommands::set_as_window_menu},
            {"set_as_windows_menu_for_nsapp", &MenuCommands::not_on_this_platform},
            {"set_as_help_menu_for_nsapp", &MenuCommands::not_on_this_platform},
            {"text", &MenuCommands::text},
            {"set_text", &MenuCommands::set_text},
            {"is_enabled", &MenuCommands::is_enabled},
            {"set_enabled", &MenuCommands::set_enabled},
            {"is_checked", &MenuCommands::is_checked},
            {"set_checked", &MenuCommands::set_checked},
            {"set_accelerator", &MenuCommands::set_accelerator},
            {"set_icon", &MenuCommands::set_icon},
        };
        // A linear scan of the table in which the first equal name wins.
        for (const auto& [handled, handler] : handlers) {
            if (handled == command) {
                auto answer = (m_commands.*handler)(call);
                // Refusals are answered here too, so true means the call was answered, not that it
                // succeeded; the call is moved from and must not be used afterwards.
                std::move(call).answer(std::move(answer));
                return true;
            }
        }
        // An unknown name leaves the call unanswered and reports that this extension did not take
        // it.
        return false;
    }

private:
    MenuCommands m_commands;
};

} // namespace

std::unique_ptr<Extension> make_menu_extension(std::shared_ptr<ResourceTable> resources,
                                               std::unique_ptr<MenuPresenter> presenter) {
    return std::make_unique<MenuExtension>(std::move(resources), std::move(presenter));
}

} // namespace trellis
