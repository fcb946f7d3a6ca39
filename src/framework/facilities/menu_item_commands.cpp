/*
 * Reads or changes one menu node's text, enabled and checked flags, accelerator and icon. Readers
 * go through with_node and answer the value itself; writers go through change_node, so only a
 * successful change makes the presenter refresh the node's whole tree. In each writer every
 * argument is parsed or looked up before the node is touched, so a refused call leaves the node as
 * it was.
 */
#include "framework/facilities/image.hpp"
#include "framework/facilities/menu_commands.hpp"

namespace trellis {

MenuCommands::Answer MenuCommands::set_flag(const InvokeCall& call, const MenuNodeKinds& wanted,
                                            std::string_view key, void (MenuNode::*set)(bool)) {
    // The argument is parsed before the member pointer is called, e.g. &MenuNode::set_enabled, so
    // a missing or non-boolean value changes nothing.
    return change_node(call, wanted, [&](MenuNode& node, const CommandArgs& args) -> Done {
        const auto value = args.boolean(key);
        if (!value) {
            return std::unexpected{value.error()};
        }
        (node.*set)(*value);
        return {};
    });
}

MenuCommands::Answer MenuCommands::text(const InvokeCall& call) {
    // The with_text filter refuses Menus and separators before text() is read.
    return with_node(call, menu_node_kinds::with_text,
                     [](const Node& node, const CommandArgs&) -> Answer { return node->text(); });
}

MenuCommands::Answer MenuCommands::set_text(const InvokeCall& call) {
    // Any kind passes the filter here; MenuNode::set_text itself refuses nodes without text and
    // over-long texts, and as_argument_error reports that against "text".
    return change_node(call, menu_node_kinds::any, [](MenuNode& node, const CommandArgs& args) -> Done {
        auto text = args.string("text");
        if (!text) {
            return std::unexpected{text.error()};
        }
        return as_argument_error(args, "text", node.set_text(std::move(*text)));
    });
}

MenuCommands::Answer MenuCommands::is_enabled(const InvokeCall& call) {
    return with_node(call, menu_node_kinds::any,
                     [](const Node& node, const CommandArgs&) -> Answer { return node->enabled(); });
}

MenuCommands::Answer MenuCommands::set_enabled(const InvokeCall& call) {
    return set_flag(call, menu_node_kinds::any, "enabled", &MenuNode::set_enabled);
}

// Only a CheckMenuItem has a checked state to read.
MenuCommands::Answer MenuCommands::is_checked(const InvokeCall& call) {
    return with_node(call, menu_node_kinds::check_item,
                     [](const Node& node, const CommandArgs&) -> Answer { return node->checked(); });
}

MenuCommands::Answer MenuCommands::set_checked(const InvokeCall& call) {
    return set_flag(call, menu_node_kinds::check_item, "checked", &MenuNode::set_checked);
}

MenuCommands::Answer MenuCommands::set_accelerator(const InvokeCall& call) {
    // An absent accelerator becomes an empty optional, which set_accelerator treats as removing
    // it.
    return change_node(call, menu_node_kinds::any, [](MenuNode& node, const CommandArgs& args) -> Done {
        const auto accelerator = args.optional_string("accelerator");
        if (!accelerator) {
            return std::unexpected{accelerator.error()};
        }
        // The view points into the string held by `accelerator`, which lives until the lambda
        // returns, past the set_accelerator call.
        const auto given =
            *accelerator ? std::optional<std::string_view>{**accelerator} : std::optional<std::string_view>{};
        return as_argument_error(args, "accelerator", node.set_accelerator(given));
    });
}

MenuCommands::Answer MenuCommands::set_icon(const InvokeCall& call) {
    return change_node(
        call, menu_node_kinds::icon_item, [&](MenuNode& node, const CommandArgs& args) -> Done {
            // Captures by reference to reach m_resources and `call`; the icon rid gets the same
            // 1..max_resource_id range as menu rids.
            const auto icon = args.optional_integer("icon", 1, max_resource_id);
            if (!icon) {
                return std::unexpected{icon.error()};
            }
            // Stays empty when no icon is given, and is passed on to set_icon as such.
            std::shared_ptr<const Image> image;
            if (*icon) {
                // The icon must be an Image resource of the same calling webview as the menu.
                auto held = m_resources->get<Image>(call.webview_label(), static_cast<ResourceId>(**icon));
                if (!held) {
                    return std::unexpected{args.error("icon", held.error())};
                }
                image = *held;
            }
            node.set_icon(std::move(image));
            return {};
        });
}

} // namespace trellis
