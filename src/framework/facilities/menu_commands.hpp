#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/facilities/menu_arguments.hpp"
#include "framework/facilities/menu_extension.hpp"
#include "framework/runtime/command_args.hpp"

namespace trellis {

// The commands of the menu facility, one member each, on the menus that pages keep in `resources`. UI
// thread only.
class MenuCommands {
public:
    using Answer = std::expected<nlohmann::json, std::string>;

    MenuCommands(std::shared_ptr<ResourceTable> resources, std::unique_ptr<MenuPresenter> presenter)
        : m_resources{std::move(resources)}, m_presenter{std::move(presenter)} {}

    // Building menus (menu_tree_commands.cpp).
    [[nodiscard]] Answer create(const InvokeCall& call);
    [[nodiscard]] Answer create_default(const InvokeCall& call);
    [[nodiscard]] Answer append(const InvokeCall& call);
    [[nodiscard]] Answer prepend(const InvokeCall& call);
    [[nodiscard]] Answer insert(const InvokeCall& call);
    [[nodiscard]] Answer remove(const InvokeCall& call);
    [[nodiscard]] Answer remove_at(const InvokeCall& call);
    [[nodiscard]] Answer items(const InvokeCall& call);
    [[nodiscard]] Answer get(const InvokeCall& call);

    // Putting menus on screen (menu_display_commands.cpp).
    [[nodiscard]] Answer popup(const InvokeCall& call);
    [[nodiscard]] Answer set_as_app_menu(const InvokeCall& call);
    [[nodiscard]] Answer set_as_window_menu(const InvokeCall& call);
    [[nodiscard]] Answer not_on_this_platform(const InvokeCall& call);

    // The state of one item (menu_item_commands.cpp).
    [[nodiscard]] Answer text(const InvokeCall& call);
    [[nodiscard]] Answer set_text(const InvokeCall& call);
    [[nodiscard]] Answer is_enabled(const InvokeCall& call);
    [[nodiscard]] Answer set_enabled(const InvokeCall& call);
    [[nodiscard]] Answer is_checked(const InvokeCall& call);
    [[nodiscard]] Answer set_checked(const InvokeCall& call);
    [[nodiscard]] Answer set_accelerator(const InvokeCall& call);
    [[nodiscard]] Answer set_icon(const InvokeCall& call);

private:
    using Node = std::shared_ptr<MenuNode>;
    using Done = std::expected<void, std::string>;

    // The steps every command on one node shares: find the node the call names (of `wanted` kinds) and
    // answer why not, or what `act` answers.
    template <class Act>
    [[nodiscard]] Answer with_node(const InvokeCall& call, const MenuNodeKinds& wanted, Act act) {
        auto node = named_menu_node(*m_resources, call, wanted);
        if (!node) {
            return std::unexpected{std::move(node.error())};
        }
        return act(*node, CommandArgs{call});
    }

    // with_node for a command that changes the node: once `change` succeeds, every place that shows the
    // node's tree is brought up to date, and the answer is null.
    template <class Change>
    [[nodiscard]] Answer change_node(const InvokeCall& call, const MenuNodeKinds& wanted, Change change) {
        return with_node(call, wanted, [&](const Node& node, const CommandArgs& args) -> Answer {
            if (auto done = change(*node, args); !done) {
                return std::unexpected{std::move(done.error())};
            }
            m_presenter->refresh(node->root());
            return nullptr;
        });
    }

    // change_node for the boolean argument `key`, handed to `set`.
    [[nodiscard]] Answer set_flag(const InvokeCall& call, const MenuNodeKinds& wanted, std::string_view key,
                                  void (MenuNode::*set)(bool));

    // Inserts the call's `items` at `position`, or where its own `position` argument says when that is
    // absent.
    [[nodiscard]] Answer insert_items(const InvokeCall& call, std::optional<std::size_t> position);
    // Inserts all of `nodes` at `position`, or none of them.
    [[nodiscard]] Done insert_all(const InvokeCall& call, MenuNode& menu, std::size_t position,
                                  const std::vector<Node>& nodes);
    // Enters a new node in the calling page's resources; answers [rid, id].
    [[nodiscard]] Answer add(const InvokeCall& call, const Node& node);

    std::shared_ptr<ResourceTable> m_resources;
    std::unique_ptr<MenuPresenter> m_presenter;
};

// Null once `done` succeeded, its refusal otherwise.
[[nodiscard]] inline MenuCommands::Answer null_unless_refused(std::expected<void, std::string> done) {
    if (!done) {
        return std::unexpected{std::move(done.error())};
    }
    return nullptr;
}

// A refusal of the menu model, told as one about the argument `key`.
[[nodiscard]] inline std::expected<void, std::string>
as_argument_error(const CommandArgs& args, std::string_view key, std::expected<void, std::string> done) {
    if (!done) {
        return std::unexpected{args.error(key, done.error())};
    }
    return {};
}

} // namespace trellis
