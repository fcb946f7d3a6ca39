/*
 * Puts a page's menus on screen through the MenuPresenter: each command finds its node via
 * with_node with the kind it needs, resolves any window and position arguments, and answers null
 * or the presenter's refusal.
 */
#include "framework/facilities/menu_commands.hpp"

namespace trellis {

MenuCommands::Answer MenuCommands::popup(const InvokeCall& call) {
    // The container filter lets a Submenu pop up too; the window is resolved before the position,
    // so a bad window is reported first.
    return with_node(call, menu_node_kinds::container, [&](const Node& menu, const CommandArgs&) -> Answer {
        const auto label = named_window(call);
        if (!label) {
            return std::unexpected{label.error()};
        }
        const auto at = popup_position(call);
        if (!at) {
            return std::unexpected{at.error()};
        }
        return null_unless_refused(m_presenter->popup(*label, menu, *at));
    });
}

MenuCommands::Answer MenuCommands::set_as_app_menu(const InvokeCall& call) {
    // Only a top-level Menu qualifies, and no window argument is read.
    return with_node(call, menu_node_kinds::menu_bar, [&](const Node& menu, const CommandArgs&) -> Answer {
        return null_unless_refused(m_presenter->set_app_menu(menu));
    });
}

MenuCommands::Answer MenuCommands::set_as_window_menu(const InvokeCall& call) {
    return with_node(call, menu_node_kinds::menu_bar, [&](const Node& menu, const CommandArgs&) -> Answer {
        const auto label = named_window(call);
        if (!label) {
            return std::unexpected{label.error()};
        }
        return null_unless_refused(m_presenter->set_window_menu(*label, menu));
    });
}

MenuCommands::Answer MenuCommands::not_on_this_platform(const InvokeCall& call) {
    // Keeps what follows the first '|'; with no '|' find gives npos, and npos + 1 wraps to 0, so
    // the whole name is kept, e.g. "menu|set_as_help_menu_for_nsapp" gives
    // "set_as_help_menu_for_nsapp".
    const auto command = call.command().substr(call.command().find('|') + 1);
    return std::unexpected{command + " is not supported on this platform: it has no application-wide "
                                     "Window or Help menu"};
}

} // namespace trellis
