#include "framework/facilities/menu_extension.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include "framework/facilities/image.hpp"
#include "framework/facilities/menu_node_options.hpp"
#include "framework/runtime/command_args.hpp"

namespace trellis {
namespace {

using Node = std::shared_ptr<MenuNode>;

constexpr std::int64_t max_resource_id = std::numeric_limits<ResourceId>::max();

nlohmann::json reference(const MenuNode& node) {
    return nlohmann::json::array({node.resource_id(), menu_kind_name(node.kind())});
}

std::string kind_error(const MenuNode& node, std::string_view expected) {
    return "resource " + std::to_string(node.resource_id()) + " is a " +
           std::string{menu_kind_name(node.kind())} + ", not " + std::string{expected};
}

class MenuExtension final : public Extension {
public:
    MenuExtension(std::shared_ptr<ResourceTable> resources, std::unique_ptr<MenuPresenter> presenter)
        : m_resources{std::move(resources)}, m_presenter{std::move(presenter)} {}

    std::string_view name() const override { return "menu"; }

    bool handle_command(std::string_view command, InvokeCall& call) override {
        using Handler = std::expected<nlohmann::json, std::string> (MenuExtension::*)(const InvokeCall&);
        static constexpr std::pair<std::string_view, Handler> handlers[] = {
            {"new", &MenuExtension::create},
            {"create_default", &MenuExtension::create_default},
            {"append", &MenuExtension::append},
            {"prepend", &MenuExtension::prepend},
            {"insert", &MenuExtension::insert},
            {"remove", &MenuExtension::remove},
            {"remove_at", &MenuExtension::remove_at},
            {"items", &MenuExtension::items},
            {"get", &MenuExtension::get},
            {"popup", &MenuExtension::popup},
            {"set_as_app_menu", &MenuExtension::set_as_app_menu},
            {"set_as_window_menu", &MenuExtension::set_as_window_menu},
            {"set_as_windows_menu_for_nsapp", &MenuExtension::not_on_this_platform},
            {"set_as_help_menu_for_nsapp", &MenuExtension::not_on_this_platform},
            {"text", &MenuExtension::text},
            {"set_text", &MenuExtension::set_text},
            {"is_enabled", &MenuExtension::is_enabled},
            {"set_enabled", &MenuExtension::set_enabled},
            {"is_checked", &MenuExtension::is_checked},
            {"set_checked", &MenuExtension::set_checked},
            {"set_accelerator", &MenuExtension::set_accelerator},
            {"set_icon", &MenuExtension::set_icon},
        };
        for (const auto& [handled, handler] : handlers) {
            if (handled == command) {
                auto answer = (this->*handler)(call);
                std::move(call).answer(std::move(answer));
                return true;
            }
        }
        return false;
    }

private:
    // The node `rid` of the calling page; when the call names a `kind` too, it must be the node's.
    std::expected<Node, std::string> node(const InvokeCall& call, std::string_view key = "rid") const {
        const CommandArgs args{call};
        const auto rid = args.integer(key, 1, max_resource_id);
        if (!rid) {
            return std::unexpected{rid.error()};
        }
        auto found = m_resources->get<MenuNode>(call.webview_label(), static_cast<ResourceId>(*rid));
        if (!found) {
            return std::unexpected{args.error(key, found.error() + " (or is not a menu resource)")};
        }
        const auto kind = args.optional_string("kind");
        if (!kind) {
            return std::unexpected{kind.error()};
        }
        if (*kind && **kind != menu_kind_name((*found)->kind())) {
            return std::unexpected{args.error("kind", kind_error(**found, **kind))};
        }
        return *found;
    }

    // An item named as [rid, kind] or by its rid alone.
    std::expected<Node, std::string> item(const InvokeCall& call, std::string_view key,
                                          const nlohmann::json& value) const {
        const CommandArgs args{call};
        const nlohmann::json* rid = &value;
        const nlohmann::json* kind = nullptr;
        if (value.is_array()) {
            if (value.size() != 2 || !value[1].is_string()) {
                return std::unexpected{args.error(key, "expected an item as [rid, kind] or a rid")};
            }
            rid = &value[0];
            kind = &value[1];
        }
        if (!rid->is_number_integer() || rid->get<std::int64_t>() < 1 ||
            rid->get<std::int64_t>() > max_resource_id) {
            return std::unexpected{args.error(key, "expected an item as [rid, kind] or a rid")};
        }
        auto found = m_resources->get<MenuNode>(call.webview_label(), rid->get<ResourceId>());
        if (!found) {
            return std::unexpected{args.error(key, found.error() + " (or is not a menu resource)")};
        }
        if (kind != nullptr && kind->get<std::string>() != menu_kind_name((*found)->kind())) {
            return std::unexpected{args.error(key, kind_error(**found, kind->get<std::string>()))};
        }
        return *found;
    }

    std::expected<std::vector<Node>, std::string> item_list(const InvokeCall& call, std::string_view key,
                                                            const nlohmann::json& value) const {
        if (!value.is_array()) {
            return std::unexpected{CommandArgs{call}.error(key, "expected an array of items")};
        }
        // A lone [rid, kind] pair reads as one item.
        if (value.size() == 2 && value[1].is_string()) {
            auto one = item(call, key, value);
            if (!one) {
                return std::unexpected{one.error()};
            }
            return std::vector<Node>{*one};
        }
        std::vector<Node> nodes;
        for (const auto& element : value) {
            auto found = item(call, key, element);
            if (!found) {
                return std::unexpected{found.error()};
            }
            nodes.push_back(*found);
        }
        return nodes;
    }

    std::expected<void, std::string> insert_all(const InvokeCall& call, MenuNode& menu, std::size_t position,
                                                const std::vector<Node>& nodes) {
        std::size_t inserted = 0;
        for (const auto& child : nodes) {
            if (auto done = menu.insert(position + inserted, child); !done) {
                // All or nothing: take back what went in.
                for (std::size_t index = 0; index < inserted; ++index) {
                    (void)menu.remove_at(std::min(position, menu.children().size() - 1));
                }
                return std::unexpected{CommandArgs{call}.error("items", done.error())};
            }
            ++inserted;
        }
        m_presenter->refresh(menu.root());
        return {};
    }

    std::expected<nlohmann::json, std::string> add(const InvokeCall& call, const Node& node) {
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

    std::expected<nlohmann::json, std::string> create(const InvokeCall& call) {
        const CommandArgs args{call};
        const auto kind_name = args.string("kind");
        if (!kind_name) {
            return std::unexpected{kind_name.error()};
        }
        const auto kind = parse_menu_kind(*kind_name);
        if (!kind) {
            return std::unexpected{args.error(
                "kind",
                "unknown kind \"" + *kind_name +
                    "\": expected Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem or Predefined")};
        }
        const nlohmann::json* options = args.find("options");
        if (options != nullptr && !options->is_object()) {
            return std::unexpected{args.error("options", "expected an object")};
        }
        static const nlohmann::json no_options = nlohmann::json::object();
        const auto& given = options != nullptr ? *options : no_options;
        const auto find_icon =
            [&](ResourceId rid) -> std::expected<std::shared_ptr<const Image>, std::string> {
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
        if (const auto found = given.find("items"); found != given.end() && !found->is_null()) {
            const auto* value = &*found;
            if (!node->is_container()) {
                return std::unexpected{args.error("options", "`items`: only a Menu or Submenu holds items")};
            }
            auto listed = item_list(call, "options", *value);
            if (!listed) {
                return std::unexpected{listed.error()};
            }
            children = std::move(*listed);
        }
        auto answer = add(call, node);
        if (!answer) {
            return answer;
        }
        if (auto done = insert_all(call, *node, 0, children); !done) {
            (void)m_resources->close(call.webview_label(), node->resource_id());
            return std::unexpected{done.error()};
        }
        return answer;
    }

    std::expected<nlohmann::json, std::string> create_default(const InvokeCall& call) {
        const auto created = make_default_menu();
        nlohmann::json answer;
        for (const auto& node : created) {
            auto added = add(call, node);
            if (!added) {
                for (const auto& undo : created) {
                    if (undo->resource_id() != 0) {
                        (void)m_resources->close(call.webview_label(), undo->resource_id());
                    }
                }
                return added;
            }
            if (answer.is_null()) {
                answer = *added;
            }
        }
        return answer;
    }

    std::expected<nlohmann::json, std::string> insert_items(const InvokeCall& call,
                                                            std::optional<std::size_t> position) {
        auto menu = node(call);
        if (!menu) {
            return std::unexpected{menu.error()};
        }
        const CommandArgs args{call};
        const auto given = args.required("items");
        if (!given) {
            return std::unexpected{given.error()};
        }
        auto nodes = item_list(call, "items", **given);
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
        if (auto done = insert_all(call, **menu, std::min(*position, (*menu)->children().size()), *nodes);
            !done) {
            return std::unexpected{done.error()};
        }
        return nullptr;
    }

    std::expected<nlohmann::json, std::string> append(const InvokeCall& call) {
        return insert_items(call, std::numeric_limits<std::size_t>::max());
    }
    std::expected<nlohmann::json, std::string> prepend(const InvokeCall& call) {
        return insert_items(call, 0);
    }
    std::expected<nlohmann::json, std::string> insert(const InvokeCall& call) {
        return insert_items(call, std::nullopt);
    }

    std::expected<nlohmann::json, std::string> remove(const InvokeCall& call) {
        auto menu = node(call);
        if (!menu) {
            return std::unexpected{menu.error()};
        }
        const auto given = CommandArgs{call}.required("item");
        if (!given) {
            return std::unexpected{given.error()};
        }
        auto child = item(call, "item", **given);
        if (!child) {
            return std::unexpected{child.error()};
        }
        if (auto done = (*menu)->remove(**child); !done) {
            return std::unexpected{CommandArgs{call}.error("item", done.error())};
        }
        m_presenter->refresh((*menu)->root());
        return nullptr;
    }

    std::expected<nlohmann::json, std::string> remove_at(const InvokeCall& call) {
        auto menu = node(call);
        if (!menu) {
            return std::unexpected{menu.error()};
        }
        const CommandArgs args{call};
        const auto position = args.integer("position", 0, std::numeric_limits<std::int32_t>::max());
        if (!position) {
            return std::unexpected{position.error()};
        }
        // Nothing at that position is no error: the answer says so.
        if (static_cast<std::size_t>(*position) >= (*menu)->children().size()) {
            return nullptr;
        }
        auto removed = (*menu)->remove_at(static_cast<std::size_t>(*position));
        if (!removed) {
            return std::unexpected{args.error("position", removed.error())};
        }
        m_presenter->refresh((*menu)->root());
        return reference(**removed);
    }

    std::expected<nlohmann::json, std::string> items(const InvokeCall& call) {
        auto menu = node(call);
        if (!menu) {
            return std::unexpected{menu.error()};
        }
        auto answer = nlohmann::json::array();
        for (const auto& child : (*menu)->children()) {
            answer.push_back(reference(*child));
        }
        return answer;
    }

    std::expected<nlohmann::json, std::string> get(const InvokeCall& call) {
        auto menu = node(call);
        if (!menu) {
            return std::unexpected{menu.error()};
        }
        const auto id = CommandArgs{call}.string("id");
        if (!id) {
            return std::unexpected{id.error()};
        }
        const auto found = (*menu)->find(*id);
        return found ? reference(*found) : nlohmann::json(nullptr);
    }

    std::expected<std::string, std::string> window_label(const InvokeCall& call) const {
        const CommandArgs args{call};
        auto label = args.optional_string("window");
        if (!label) {
            return std::unexpected{label.error()};
        }
        std::string chosen = label->value_or(call.window_label());
        if (!call.app().window(chosen)) {
            return std::unexpected{args.error("window", "unknown window \"" + chosen + "\"")};
        }
        return chosen;
    }

    std::expected<nlohmann::json, std::string> popup(const InvokeCall& call) {
        auto menu = node(call);
        if (!menu) {
            return std::unexpected{menu.error()};
        }
        if (!(*menu)->is_container()) {
            return std::unexpected{CommandArgs{call}.error("rid", kind_error(**menu, "a Menu or Submenu"))};
        }
        const auto label = window_label(call);
        if (!label) {
            return std::unexpected{label.error()};
        }
        std::optional<PopupPosition> at;
        if (const auto* given = CommandArgs{call}.find("at")) {
            const auto coordinate = [&](std::string_view key) -> std::optional<double> {
                const auto found = given->find(key);
                if (found == given->end() || !found->is_number()) {
                    return std::nullopt;
                }
                const double value = found->get<double>();
                return value >= -100000 && value <= 100000 ? std::optional{value} : std::nullopt;
            };
            const auto x = given->is_object() ? coordinate("x") : std::nullopt;
            const auto y = given->is_object() ? coordinate("y") : std::nullopt;
            if (!x || !y) {
                return std::unexpected{CommandArgs{call}.error(
                    "at", "expected {\"x\": number, \"y\": number} in logical pixels, or null")};
            }
            at = PopupPosition{*x, *y};
        }
        if (auto done = m_presenter->popup(*label, *menu, at); !done) {
            return std::unexpected{done.error()};
        }
        return nullptr;
    }

    std::expected<Node, std::string> menu_bar(const InvokeCall& call) const {
        auto menu = node(call);
        if (menu && (*menu)->kind() != MenuKind::menu) {
            return std::unexpected{CommandArgs{call}.error("rid", kind_error(**menu, "a Menu"))};
        }
        return menu;
    }

    std::expected<nlohmann::json, std::string> set_as_app_menu(const InvokeCall& call) {
        auto menu = menu_bar(call);
        if (!menu) {
            return std::unexpected{menu.error()};
        }
        if (auto done = m_presenter->set_app_menu(*menu); !done) {
            return std::unexpected{done.error()};
        }
        return nullptr;
    }

    std::expected<nlohmann::json, std::string> set_as_window_menu(const InvokeCall& call) {
        auto menu = menu_bar(call);
        if (!menu) {
            return std::unexpected{menu.error()};
        }
        const auto label = window_label(call);
        if (!label) {
            return std::unexpected{label.error()};
        }
        if (auto done = m_presenter->set_window_menu(*label, *menu); !done) {
            return std::unexpected{done.error()};
        }
        return nullptr;
    }

    std::expected<nlohmann::json, std::string> not_on_this_platform(const InvokeCall& call) {
        const auto command = call.command().substr(call.command().find('|') + 1);
        return std::unexpected{command + " is not supported on this platform: it has no application-wide "
                                         "Window or Help menu"};
    }

    std::expected<nlohmann::json, std::string> text(const InvokeCall& call) {
        auto found = node(call);
        if (!found) {
            return std::unexpected{found.error()};
        }
        if (!(*found)->has_text()) {
            return std::unexpected{CommandArgs{call}.error("rid", kind_error(**found, "an item with text"))};
        }
        return (*found)->text();
    }

    std::expected<nlohmann::json, std::string> set_text(const InvokeCall& call) {
        auto found = node(call);
        if (!found) {
            return std::unexpected{found.error()};
        }
        const CommandArgs args{call};
        auto text = args.string("text");
        if (!text) {
            return std::unexpected{text.error()};
        }
        if (auto done = (*found)->set_text(std::move(*text)); !done) {
            return std::unexpected{args.error("text", done.error())};
        }
        m_presenter->refresh((*found)->root());
        return nullptr;
    }

    std::expected<nlohmann::json, std::string> is_enabled(const InvokeCall& call) {
        auto found = node(call);
        if (!found) {
            return std::unexpected{found.error()};
        }
        return (*found)->enabled();
    }

    std::expected<nlohmann::json, std::string> set_enabled(const InvokeCall& call) {
        auto found = node(call);
        if (!found) {
            return std::unexpected{found.error()};
        }
        const auto enabled = CommandArgs{call}.boolean("enabled");
        if (!enabled) {
            return std::unexpected{enabled.error()};
        }
        (*found)->set_enabled(*enabled);
        m_presenter->refresh((*found)->root());
        return nullptr;
    }

    std::expected<Node, std::string> check_item(const InvokeCall& call) const {
        auto found = node(call);
        if (found && (*found)->kind() != MenuKind::check_item) {
            return std::unexpected{CommandArgs{call}.error("rid", kind_error(**found, "a CheckMenuItem"))};
        }
        return found;
    }

    std::expected<nlohmann::json, std::string> is_checked(const InvokeCall& call) {
        auto found = check_item(call);
        if (!found) {
            return std::unexpected{found.error()};
        }
        return (*found)->checked();
    }

    std::expected<nlohmann::json, std::string> set_checked(const InvokeCall& call) {
        auto found = check_item(call);
        if (!found) {
            return std::unexpected{found.error()};
        }
        const auto checked = CommandArgs{call}.boolean("checked");
        if (!checked) {
            return std::unexpected{checked.error()};
        }
        (*found)->set_checked(*checked);
        m_presenter->refresh((*found)->root());
        return nullptr;
    }

    std::expected<nlohmann::json, std::string> set_accelerator(const InvokeCall& call) {
        auto found = node(call);
        if (!found) {
            return std::unexpected{found.error()};
        }
        const CommandArgs args{call};
        const auto accelerator = args.optional_string("accelerator");
        if (!accelerator) {
            return std::unexpected{accelerator.error()};
        }
        const auto given =
            *accelerator ? std::optional<std::string_view>{**accelerator} : std::optional<std::string_view>{};
        if (auto done = (*found)->set_accelerator(given); !done) {
            return std::unexpected{args.error("accelerator", done.error())};
        }
        m_presenter->refresh((*found)->root());
        return nullptr;
    }

    std::expected<nlohmann::json, std::string> set_icon(const InvokeCall& call) {
        auto found = node(call);
        if (!found) {
            return std::unexpected{found.error()};
        }
        const CommandArgs args{call};
        if ((*found)->kind() != MenuKind::icon_item) {
            return std::unexpected{args.error("rid", kind_error(**found, "an IconMenuItem"))};
        }
        const auto icon = args.optional_integer("icon", 1, max_resource_id);
        if (!icon) {
            return std::unexpected{icon.error()};
        }
        std::shared_ptr<const Image> image;
        if (*icon) {
            auto held = m_resources->get<Image>(call.webview_label(), static_cast<ResourceId>(**icon));
            if (!held) {
                return std::unexpected{args.error("icon", held.error())};
            }
            image = *held;
        }
        (*found)->set_icon(std::move(image));
        m_presenter->refresh((*found)->root());
        return nullptr;
    }

    std::shared_ptr<ResourceTable> m_resources;
    std::unique_ptr<MenuPresenter> m_presenter;
};

} // namespace

std::unique_ptr<Extension> make_menu_extension(std::shared_ptr<ResourceTable> resources,
                                               std::unique_ptr<MenuPresenter> presenter) {
    return std::make_unique<MenuExtension>(std::move(resources), std::move(presenter));
}

} // namespace trellis
