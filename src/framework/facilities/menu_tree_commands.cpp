/*
 * Implements the MenuCommands commands that build and edit menu trees. They create nodes from
 * options or as the default menu, register nodes in the resource table, insert and remove
 * children, and list children or find a node by id. Nodes that a page names are resolved through
 * named_menu_items and named_menu_item, and answers refer to nodes through menu_reference. Every
 * insertion goes through insert_all, which is all-or-nothing and refreshes the presenter from the
 * tree's root after a change. Failures come back as argument errors keyed by the member at fault.
 */
#include <algorithm>
#include <cstdint>
#include <limits>

#include "framework/facilities/image.hpp"
#include "framework/facilities/menu_commands.hpp"
#include "framework/facilities/menu_node_options.hpp"
#include "framework/runtime/ignore_failure.hpp"

namespace trellis {

// Places the nodes at consecutive positions from `position`: position 2 with three nodes puts them
// at 2, 3 and 4. The presenter is refreshed only when every insert succeeds, and also when `nodes`
// is empty.
MenuCommands::Done MenuCommands::insert_all(const InvokeCall& call, MenuNode& menu, std::size_t position,
                                            const std::vector<Node>& nodes) {
    std::size_t inserted = 0;
    for (const auto& child : nodes) {
        // On a refusal, the nodes already placed form a run that starts at `position`. Removing at
        // that index once per placed node takes them out in turn, because each removal shifts the
        // rest of the run down.
        if (auto done = menu.insert(position + inserted, child); !done) {
            // All or nothing: take back what went in.
            for (std::size_t index = 0; index < inserted; ++index) {
                // What was just inserted is there to remove.
                ignore_failure(menu.remove_at(std::min(position, menu.children().size() - 1)));
            }
            return std::unexpected{CommandArgs{call}.error("items", done.error())};
        }
        ++inserted;
    }
    // The refresh starts from the root because `menu` may be a submenu deep inside a bar.
    m_presenter->refresh(menu.root());
    return {};
}

// Registers the node under the calling webview and stores the rid on the node. A node with no id
// gets its rid in decimal as its id, so rid 7 gives id "7". The answer is [rid, id].
MenuCommands::Answer MenuCommands::add(const InvokeCall& call, const Node& node) {
    const auto rid = m_resources->add(call.webview_label(), node);
    if (!rid) {
        return std::unexpected{rid.error()};
    }
    node->set_resource_id(*rid);
    if (node->id().empty()) {
        node->set_id(std::to_string(*rid));
    }
    return nlohmann::json::array({*rid, node->id()});
}

MenuCommands::Answer MenuCommands::create(const InvokeCall& call) {
    const CommandArgs args{call};
    const auto kind_name = args.string("kind");
    if (!kind_name) {
        return std::unexpected{kind_name.error()};
    }
    const auto kind = parse_menu_kind(*kind_name);
    if (!kind) {
        return std::unexpected{args.error(
            "kind", "unknown kind \"" + *kind_name +
                        "\": expected Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem or Predefined")};
    }
    // `options` is optional. Without it, the shared empty object below is used, so every member
    // keeps its default.
    const nlohmann::json* options = args.find("options");
    if (options != nullptr && !options->is_object()) {
        return std::unexpected{args.error("options", "expected an object")};
    }
    static const nlohmann::json no_options = nlohmann::json::object();
    const auto& given = options != nullptr ? *options : no_options;
    // Only images registered by the same webview can serve as icons.
    const auto find_icon = [&](ResourceId rid) -> std::expected<std::shared_ptr<const Image>, std::string> {
        auto image = m_resources->get<Image>(call.webview_label(), rid);
        if (!image) {
            return std::unexpected{image.error()};
        }
        return *image;
    };
    auto made = menu_node_from_options(*kind, given, find_icon);
    if (!made) {
        return std::unexpected{args.error("options", made.error())};
    }
    const auto& node = *made;
    std::vector<Node> children;
    // `items` is read here, not by menu_node_from_options, and a null value counts as absent, as
    // other members do.
    if (const auto found = given.find("items"); found != given.end() && !found->is_null()) {
        if (!node->is_container()) {
            return std::unexpected{args.error("options", "`items`: only a Menu or Submenu holds items")};
        }
        auto listed = named_menu_items(*m_resources, call, "options", *found);
        if (!listed) {
            return std::unexpected{listed.error()};
        }
        children = std::move(*listed);
    }
    // The node is registered before its children are inserted. If the insertion fails, only the
    // new node is closed again; the children stay registered as before.
    auto answer = add(call, node);
    if (!answer) {
        return answer;
    }
    if (auto done = insert_all(call, *node, 0, children); !done) {
        // A clean-up on a path that already fails: the insert's error is the answer.
        ignore_failure(m_resources->close(call.webview_label(), node->resource_id()));
        return std::unexpected{done.error()};
    }
    return answer;
}

// Registers the default nodes in order, bar first. On the first failure, it closes every node that
// already has a rid (a nonzero resource_id, since 0 is the initial value) and returns that
// failure. The answer is only the bar's [rid, id]; the other nodes are reached through its items.
MenuCommands::Answer MenuCommands::create_default(const InvokeCall& call) {
    const auto created = make_default_menu();
    nlohmann::json answer;
    for (const auto& node : created) {
        auto added = add(call, node);
        if (!added) {
            for (const auto& undo : created) {
                if (undo->resource_id() != 0) {
                    // A clean-up on a path that already fails: the add's error is the answer.
                    ignore_failure(m_resources->close(call.webview_label(), undo->resource_id()));
                }
            }
            return added;
        }
        // The answer is null only before the first success, so it keeps the bar's reference.
        if (answer.is_null()) {
            answer = *added;
        }
    }
    return answer;
}

// `position` is set by append (the largest size_t) and prepend (0); for insert it is read from the
// "position" argument. The items are resolved before the position is read, so an items error is
// reported first.
MenuCommands::Answer MenuCommands::insert_items(const InvokeCall& call, std::optional<std::size_t> position) {
    return with_node(call, menu_node_kinds::any, [&](const Node& menu, const CommandArgs& args) -> Answer {
        const auto given = args.required("items");
        if (!given) {
            return std::unexpected{given.error()};
        }
        auto nodes = named_menu_items(*m_resources, call, "items", **given);
        if (!nodes) {
            return std::unexpected{nodes.error()};
        }
        if (!position) {
            const auto at = args.integer("position", 0, std::numeric_limits<std::int32_t>::max());
            if (!at) {
                return std::unexpected{at.error()};
            }
            position = static_cast<std::size_t>(*at);
        }
        // The position is clamped to the number of children, so the size_t maximum used by append
        // lands at the end.
        return null_unless_refused(
            insert_all(call, *menu, std::min(*position, menu->children().size()), *nodes));
    });
}

MenuCommands::Answer MenuCommands::append(const InvokeCall& call) {
    return insert_items(call, std::numeric_limits<std::size_t>::max());
}

MenuCommands::Answer MenuCommands::prepend(const InvokeCall& call) {
    return insert_items(call, 0);
}

MenuCommands::Answer MenuCommands::insert(const InvokeCall& call) {
    return insert_items(call, std::nullopt);
}

MenuCommands::Answer MenuCommands::remove(const InvokeCall& call) {
    return change_node(call, menu_node_kinds::any, [&](MenuNode& menu, const CommandArgs& args) -> Done {
        const auto given = args.required("item");
        if (!given) {
            return std::unexpected{given.error()};
        }
        auto child = named_menu_item(*m_resources, call, "item", **given);
        if (!child) {
            return std::unexpected{child.error()};
        }
        // A refusal from MenuNode::remove, for example a node that is not a child of this menu,
        // becomes an error keyed "item".
        return as_argument_error(args, "item", menu.remove(**child));
    });
}

// Positions from 0 to INT32_MAX are accepted. The removed node is answered as a reference and is
// not closed here, so it stays in the resource table.
MenuCommands::Answer MenuCommands::remove_at(const InvokeCall& call) {
    return with_node(call, menu_node_kinds::any, [&](const Node& menu, const CommandArgs& args) -> Answer {
        const auto position = args.integer("position", 0, std::numeric_limits<std::int32_t>::max());
        if (!position) {
            return std::unexpected{position.error()};
        }
        // Nothing at that position is no error: the answer says so.
        if (static_cast<std::size_t>(*position) >= menu->children().size()) {
            return nullptr;
        }
        auto removed = menu->remove_at(static_cast<std::size_t>(*position));
        if (!removed) {
            return std::unexpected{args.error("position", removed.error())};
        }
        // Refreshes from the root for the same reason as insert_all, since the changed menu may be
        // nested.
        m_presenter->refresh(menu->root());
        return menu_reference(**removed);
    });
}

// Lists only the direct children, in order, not the whole subtree.
MenuCommands::Answer MenuCommands::items(const InvokeCall& call) {
    return with_node(call, menu_node_kinds::any, [](const Node& menu, const CommandArgs&) -> Answer {
        auto answer = nlohmann::json::array();
        for (const auto& child : menu->children()) {
            answer.push_back(menu_reference(*child));
        }
        return answer;
    });
}

// Searches below this node depth first and answers the first match, so with duplicate ids the
// earliest in that order wins. No match answers null.
MenuCommands::Answer MenuCommands::get(const InvokeCall& call) {
    return with_node(call, menu_node_kinds::any, [](const Node& menu, const CommandArgs& args) -> Answer {
        const auto id = args.string("id");
        if (!id) {
            return std::unexpected{id.error()};
        }
        const auto found = menu->find(*id);
        return found ? menu_reference(*found) : nlohmann::json(nullptr);
    });
}

} // namespace trellis
