/*
 * Tests the menu model's tree rules and limits, the conversion of accelerator text to the toolkit
 * notation, and the menu extension's commands as a page would send them. MenuFixture registers two
 * windows on a fake runtime and shares one ResourceTable between the menu and resources
 * extensions, so closing or dropping a page through one is seen by the other. A RecordingPresenter
 * writes what the extension asks it to show into a shared Log, which the tests read after the
 * presenter has been moved into the extension. The command tests cover a full menu bar build,
 * exact refusal texts, undoing a half-failed append, separating pages, and the per-page resource
 * cap.
 */
#include <gtest/gtest.h>

#include "framework/facilities/menu_accelerator.hpp"
#include "framework/facilities/menu_extension.hpp"
#include "framework/facilities/menu_model.hpp"
#include "framework/facilities/resources_extension.hpp"
#include "unit/framework/facility_fakes.hpp"

namespace {

using trellis::MenuKind;
using trellis::MenuNode;
using trellis::testing::call_command;
using trellis::testing::FakeRuntime;
using trellis::testing::make_call;

// Every node gets the same id unless one is given; the model tests never look nodes up by id.
std::shared_ptr<MenuNode> node(MenuKind kind, std::string id = "x") {
    return std::make_shared<MenuNode>(kind, std::move(id));
}

TEST(MenuModel, KeepsTreesFiniteAndUnshared) {
    auto bar = node(MenuKind::menu);
    auto help = node(MenuKind::submenu);
    auto item = node(MenuKind::item);
    // insert returns an expected value, empty on success and an error text on refusal.
    ASSERT_TRUE(bar->insert(0, help).has_value());
    ASSERT_TRUE(help->insert(0, item).has_value());
    // root() walks up through the parents, from the item through help to the bar.
    EXPECT_EQ(&item->root(), bar.get());

    // Only menus and submenus take children; an item refuses any child.
    EXPECT_EQ(item->insert(0, node(MenuKind::item)),
              std::unexpected{std::string{"a MenuItem cannot hold items"}});
    // A Menu may only be a root; nesting one needs a Submenu.
    EXPECT_EQ(help->insert(0, node(MenuKind::menu)),
              std::unexpected{std::string{"a Menu cannot be an item of another menu: use a Submenu"}});
    // item already has a parent under help, so adding it elsewhere is refused until it is removed
    // there.
    EXPECT_EQ(bar->insert(1, item),
              std::unexpected{std::string{"resource 0 is already in a menu: remove it there first"}});

    auto inner = node(MenuKind::submenu);
    ASSERT_TRUE(help->insert(1, inner).has_value());
    // remove_at hands back the detached child, which then has no parent and can be a root itself.
    auto detached = help->remove_at(1);
    ASSERT_TRUE(detached.has_value());
    ASSERT_TRUE((*detached)->insert(0, node(MenuKind::submenu)).has_value());
    // Putting the detached submenu into its own child would make a cycle, so the insert is
    // refused.
    EXPECT_EQ((*detached)->children()[0]->insert(0, *detached),
              std::unexpected{std::string{"a submenu cannot be put inside itself"}});

    // Depth: a chain as deep as allowed takes no further level.
    auto top = node(MenuKind::menu);
    // The chain starts at the top Menu, level 1; with max_depth 8 the loop adds levels 2 through
    // 8, so an item below the deepest would be a ninth level.
    auto deepest = top;
    for (std::size_t level = 1; level < trellis::MenuLimits::max_depth; ++level) {
        auto next = node(MenuKind::submenu);
        ASSERT_TRUE(deepest->insert(0, next).has_value()) << level;
        deepest = next;
    }
    EXPECT_EQ(deepest->insert(0, node(MenuKind::item)),
              std::unexpected{std::string{"menus nested too deeply: at most 8 levels"}});

    auto wide = node(MenuKind::submenu);
    // Fills the submenu to max_items_per_menu, 256 by the message below; the next insert is
    // refused at any position, here 0.
    for (std::size_t count = 0; count < trellis::MenuLimits::max_items_per_menu; ++count) {
        ASSERT_TRUE(wide->insert(count, node(MenuKind::item)).has_value());
    }
    EXPECT_EQ(wide->insert(0, node(MenuKind::item)),
              std::unexpected{std::string{"too many items: a menu holds at most 256"}});
    // 513 bytes is one byte over the 512-byte limit.
    EXPECT_EQ(item->set_text(std::string(513, 'a')),
              std::unexpected{std::string{"the text is too long: at most 512 bytes"}});
    // A Menu shows no label of its own, so setting text on it is refused.
    EXPECT_EQ(bar->set_text("Bar"), std::unexpected{std::string{"a Menu has no text"}});
}

TEST(MenuModel, ConvertsAcceleratorsToTheToolkitNotation) {
    // Modifier names are matched without regard to case, CmdOrCtrl becomes Control, and a repeated
    // modifier appears once; the last part is the key, so in "Ctrl++" the final plus is the key
    // and becomes plus. Letters become lower case and punctuation gets a name such as comma.
    const std::vector<std::pair<std::string, std::string>> accepted{
        {"CmdOrCtrl+Shift+G", "<Control><Shift>g"},
        {"ctrl+alt+F12", "<Control><Alt>F12"},
        {"Super+Space", "<Super>space"},
        {"Ctrl++", "<Control>plus"},
        {"Shift+,", "<Shift>comma"},
        {"Q", "q"},
        {"Ctrl+Control+1", "<Control>1"},
    };
    for (const auto& [text, toolkit] : accepted) {
        EXPECT_EQ(trellis::toolkit_accelerator(text), toolkit) << text;
    }
    // The toolkit form itself is not accepted as input: "<Shift>q" is read as an unknown key name.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"", "expected modifiers and a key, such as \"CmdOrCtrl+Shift+Q\""},
        {"Hyper+Q", "unknown modifier \"Hyper\""},
        {"Ctrl+F25", "unknown key \"F25\""},
        {"Ctrl+", "unknown key \"\""},
        {"Ctrl+<Shift>q", "unknown key \"<Shift>q\""},
    };
    for (const auto& [text, reason] : refused) {
        // Each refusal is wrapped as invalid accelerator followed by the quoted text and the
        // reason.
        EXPECT_EQ(trellis::toolkit_accelerator(text),
                  std::unexpected{"invalid accelerator \"" + text + "\": " + reason});
    }
}

// Records presenter calls into a Log held by shared pointer, since the presenter itself is owned
// by the extension once made.
class RecordingPresenter final : public trellis::MenuPresenter {
public:
    struct Log {
        std::map<std::string, std::shared_ptr<MenuNode>> window_menus;
        std::shared_ptr<MenuNode> app_menu;
        std::vector<std::string> popups;
        int refreshes = 0;
    };
    explicit RecordingPresenter(std::shared_ptr<Log> log) : m_log{std::move(log)} {}

    std::expected<void, std::string> set_window_menu(std::string_view label,
                                                     std::shared_ptr<MenuNode> menu) override {
        m_log->window_menus[std::string{label}] = std::move(menu);
        return {};
    }
    std::expected<void, std::string> set_app_menu(std::shared_ptr<MenuNode> menu) override {
        m_log->app_menu = std::move(menu);
        return {};
    }
    std::expected<void, std::string> popup(std::string_view label, std::shared_ptr<MenuNode> menu,
                                           std::optional<trellis::PopupPosition> at) override {
        // Each popup is logged as label:id:x, with x cut to an int, or pointer when no position
        // was given.
        m_log->popups.push_back(std::string{label} + ":" + menu->id() + ":" +
                                (at ? std::to_string(static_cast<int>(at->x)) : std::string{"pointer"}));
        return {};
    }
    // Only counts refreshes; the node passed is ignored.
    void refresh(const MenuNode&) override { ++m_log->refreshes; }

private:
    std::shared_ptr<Log> m_log;
};

struct MenuFixture : ::testing::Test {
    // The two window labels the commands may name; any other label is refused as an unknown
    // window.
    MenuFixture() {
        runtime->add_window("main");
        runtime->add_window("pill");
    }
    // Sends one command to the menu extension; the popup and page checks below show such calls act
    // for the "main" page and window.
    trellis::testing::Answer call(std::string_view command, nlohmann::json args) {
        return call_command(*menu, app, command, std::move(args));
    }
    // "new" answers [rid, kind]; the rid is taken from the first element, and 0 is returned after
    // the failed expectation has been recorded.
    std::uint32_t create(const nlohmann::json& args) {
        const auto answer = call("new", args);
        EXPECT_TRUE(answer.value.has_value()) << answer.error.value_or("");
        return answer.value ? (*answer.value)[0].get<std::uint32_t>() : 0;
    }

    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
    trellis::AppHandle app{runtime};
    // Shared by both extensions, so a rid closed through resources no longer resolves in menu
    // commands.
    std::shared_ptr<trellis::ResourceTable> table = std::make_shared<trellis::ResourceTable>();
    std::shared_ptr<RecordingPresenter::Log> log = std::make_shared<RecordingPresenter::Log>();
    std::unique_ptr<trellis::Extension> menu =
        trellis::make_menu_extension(table, std::make_unique<RecordingPresenter>(log));
    std::unique_ptr<trellis::Extension> resources = trellis::make_resources_extension(table);
};

TEST_F(MenuFixture, BuildsTheHelpMenuAsTheDemoFrontEndDoes) {
    const auto guides =
        create({{"kind", "MenuItem"},
                {"options", {{"id", "help_guides"}, {"text", "Guides"}, {"accelerator", "Ctrl+G"}}}});
    const auto check =
        create({{"kind", "CheckMenuItem"}, {"options", {{"text", "Beta"}, {"checked", true}}}});
    const auto separator = create({{"kind", "Predefined"}, {"options", {{"item", "Separator"}}}});
    const auto help = create({{"kind", "Submenu"}, {"options", {{"id", "help"}, {"text", "Help"}}}});
    // Items are given as [rid, kind] pairs; a successful append answers null.
    EXPECT_EQ(call("append",
                   {{"rid", help},
                    {"kind", "Submenu"},
                    {"items", {{guides, "MenuItem"}, {separator, "Predefined"}, {check, "CheckMenuItem"}}}})
                  .value,
              nullptr);
    // A Menu can take its items at creation through the items option, as help does here.
    const auto bar =
        create({{"kind", "Menu"}, {"options", {{"id", "menu-bar"}, {"items", {{help, "Submenu"}}}}}});
    EXPECT_EQ(call("set_as_window_menu", {{"rid", bar}, {"kind", "Menu"}, {"window", "main"}}).value,
              nullptr);
    ASSERT_TRUE(log->window_menus.contains("main"));
    // find searches the tree below the node by id, and the accelerator is kept in toolkit
    // notation: Ctrl+G is stored as <Control>g.
    EXPECT_EQ(log->window_menus["main"]->find("help_guides")->accelerator(), "<Control>g");

    EXPECT_EQ(call("items", {{"rid", help}}).value,
              nlohmann::json::parse("[[" + std::to_string(guides) + ",\"MenuItem\"],[" +
                                    std::to_string(separator) + ",\"Predefined\"],[" + std::to_string(check) +
                                    ",\"CheckMenuItem\"]]"));
    EXPECT_EQ(call("get", {{"rid", bar}, {"id", "help_guides"}}).value,
              nlohmann::json::array({guides, "MenuItem"}));
    // Id lookup is case-sensitive; a miss answers null rather than an error.
    EXPECT_EQ(call("get", {{"rid", bar}, {"id", "Help_guides"}}).value, nullptr);
    EXPECT_EQ(call("is_checked", {{"rid", check}}).value, true);
    const int before = log->refreshes;
    EXPECT_EQ(call("set_text", {{"rid", guides}, {"text", "User guides"}}).value, nullptr);
    EXPECT_EQ(call("text", {{"rid", guides}}).value, "User guides");
    EXPECT_EQ(call("set_enabled", {{"rid", guides}, {"enabled", false}}).value, nullptr);
    EXPECT_EQ(call("is_enabled", {{"rid", guides}}).value, false);
    EXPECT_EQ(log->refreshes, before + 2);

    // remove_at answers the removed item as [rid, kind]; a position past the end, such as 9,
    // answers null without error.
    EXPECT_EQ(call("remove_at", {{"rid", help}, {"position", 1}}).value,
              nlohmann::json::array({separator, "Predefined"}));
    EXPECT_EQ(call("remove_at", {{"rid", help}, {"position", 9}}).value, nullptr);
    // Bare rids are accepted; after the separator goes back in front and guides is removed, help
    // holds the separator and the check item, two items.
    EXPECT_EQ(call("insert", {{"rid", help}, {"items", {separator}}, {"position", 0}}).value, nullptr);
    EXPECT_EQ(call("remove", {{"rid", help}, {"item", {guides, "MenuItem"}}}).value, nullptr);
    EXPECT_EQ(call("items", {{"rid", help}}).value->size(), 2U);

    // With no window named, the popup goes to "main" and x 12 is recorded; a null position is
    // recorded as pointer.
    EXPECT_EQ(call("popup", {{"rid", help}, {"at", {{"x", 12}, {"y", 30}}}}).value, nullptr);
    EXPECT_EQ(call("popup", {{"rid", help}, {"at", nullptr}, {"window", "pill"}}).value, nullptr);
    EXPECT_EQ(log->popups, (std::vector<std::string>{"main:help:12", "pill:help:pointer"}));
    EXPECT_EQ(call("set_as_app_menu", {{"rid", bar}}).value, nullptr);
    // The app menu is the same node object as the window menu, not a copy.
    EXPECT_EQ(log->app_menu.get(), log->window_menus["main"].get());
}

TEST_F(MenuFixture, RefusesWhatCannotBeDoneWithAClearText) {
    const auto item = create({{"kind", "MenuItem"}, {"options", {{"text", "Item"}}}});
    const auto bar = create({{"kind", "Menu"}});
    const auto icon_item = create({{"kind", "IconMenuItem"}, {"options", {{"text", "Icon"}}}});
    // Builds the shared text for a resource of the wrong kind, such as resource 3 is a Menu, not a
    // Menu or Submenu.
    const auto is_a = [](std::uint32_t rid, std::string_view kind, std::string_view expected) {
        return "resource " + std::to_string(rid) + " is a " + std::string{kind} + ", not " +
               std::string{expected};
    };
    // Every refusal about the arguments starts with this prefix, followed by the argument name and
    // the command.
    const std::string prefix = "invalid args ";
    // Each entry is a command, its arguments and the expected text after the prefix.
    const std::vector<std::tuple<std::string, nlohmann::json, std::string>> refused{
        {"new",
         {{"kind", "Tray"}},
         "`kind` for command `plugin:menu|new`: unknown kind \"Tray\": expected Menu, Submenu, MenuItem, "
         "CheckMenuItem, IconMenuItem or Predefined"},
        {"new",
         {{"kind", "MenuItem"}, {"options", {{"checked", true}}}},
         "`options` for command `plugin:menu|new`: `checked`: expected a boolean, for a CheckMenuItem only"},
        {"new",
         {{"kind", "Predefined"}, {"options", {{"item", "About"}}}},
         "`options` for command `plugin:menu|new`: `item`: expected one of Separator, Copy, Cut, Paste, "
         "SelectAll, "
         "Undo, Redo, Minimize, Maximize, Fullscreen, CloseWindow, Quit"},
        {"new",
         {{"kind", "MenuItem"}, {"options", {{"accelerator", "Hyper+X"}}}},
         "`options` for command `plugin:menu|new`: `accelerator`: invalid accelerator \"Hyper+X\": unknown "
         "modifier \"Hyper\""},
        {"append",
         {{"rid", item}, {"items", {bar}}},
         "`items` for command `plugin:menu|append`: a MenuItem cannot hold items"},
        {"append",
         {{"rid", bar}, {"items", {{item, "Submenu"}}}},
         "`items` for command `plugin:menu|append`: resource " + std::to_string(item) +
             " is a MenuItem, not Submenu"},
        {"text",
         {{"rid", 999}},
         "`rid` for command `plugin:menu|text`: resource 999 does not exist (closed, or created by another "
         "page) (or is not a menu resource)"},
        {"text",
         {{"rid", -1}},
         "`rid` for command `plugin:menu|text`: expected an integer from 1 to 4294967295"},
        {"set_as_window_menu",
         {{"rid", item}},
         "`rid` for command `plugin:menu|set_as_window_menu`: resource " + std::to_string(item) +
             " is a MenuItem, not a Menu"},
        {"set_as_window_menu",
         {{"rid", bar}, {"window", "settings"}},
         "`window` for command `plugin:menu|set_as_window_menu`: unknown window \"settings\""},
        {"set_checked",
         {{"rid", item}, {"checked", true}},
         "`rid` for command `plugin:menu|set_checked`: resource " + std::to_string(item) +
             " is a MenuItem, not a CheckMenuItem"},
        {"popup",
         {{"rid", bar}, {"at", {{"x", "left"}}}},
         "`at` for command `plugin:menu|popup`: expected {\"x\": number, \"y\": number} in logical pixels, "
         "or null"},
        {"new",
         {{"kind", "Menu"}, {"options", 5}},
         "`options` for command `plugin:menu|new`: expected an object"},
        {"new",
         {{"kind", "MenuItem"}, {"options", {{"items", {item}}}}},
         "`options` for command `plugin:menu|new`: `items`: only a Menu or Submenu holds items"},
        {"new",
         {{"kind", "Menu"}, {"options", {{"items", "all"}}}},
         "`options` for command `plugin:menu|new`: expected an array of items"},
        {"append",
         {{"rid", bar}, {"items", {{item, 5, 6}}}},
         "`items` for command `plugin:menu|append`: expected an item as [rid, kind] or a rid"},
        {"items",
         {{"rid", item}, {"kind", "Menu"}},
         "`kind` for command `plugin:menu|items`: " + is_a(item, "MenuItem", "Menu")},
        {"text",
         {{"rid", bar}},
         "`rid` for command `plugin:menu|text`: " + is_a(bar, "Menu", "an item with text")},
        {"set_text",
         {{"rid", item}, {"text", std::string(513, 'a')}},
         "`text` for command `plugin:menu|set_text`: the text is too long: at most 512 bytes"},
        {"set_enabled",
         {{"rid", item}},
         "`enabled` for command `plugin:menu|set_enabled`: command plugin:menu|set_enabled missing required "
         "key enabled"},
        {"is_checked",
         {{"rid", bar}},
         "`rid` for command `plugin:menu|is_checked`: " + is_a(bar, "Menu", "a CheckMenuItem")},
        {"set_accelerator",
         {{"rid", item}, {"accelerator", "Hyper+X"}},
         "`accelerator` for command `plugin:menu|set_accelerator`: invalid accelerator \"Hyper+X\": unknown "
         "modifier \"Hyper\""},
        {"set_icon",
         {{"rid", item}, {"icon", icon_item}},
         "`rid` for command `plugin:menu|set_icon`: " + is_a(item, "MenuItem", "an IconMenuItem")},
        {"set_icon",
         {{"rid", icon_item}, {"icon", 999}},
         "`icon` for command `plugin:menu|set_icon`: resource 999 does not exist (closed, or created by "
         "another page)"},
        {"popup",
         {{"rid", item}},
         "`rid` for command `plugin:menu|popup`: " + is_a(item, "MenuItem", "a Menu or Submenu")},
        {"set_as_app_menu",
         {{"rid", icon_item}},
         "`rid` for command `plugin:menu|set_as_app_menu`: " + is_a(icon_item, "IconMenuItem", "a Menu")},
        {"remove",
         {{"rid", bar}, {"item", item}},
         "`item` for command `plugin:menu|remove`: resource " + std::to_string(item) +
             " is not in this menu"},
        {"remove_at",
         {{"rid", bar}, {"position", -1}},
         "`position` for command `plugin:menu|remove_at`: expected an integer from 0 to 2147483647"},
        {"get",
         {{"rid", bar}},
         "`id` for command `plugin:menu|get`: command plugin:menu|get missing required key id"},
    };
    // Streaming the command and arguments on failure shows which entry broke.
    for (const auto& [command, args, error] : refused) {
        EXPECT_EQ(call(command, args).error, prefix + error) << command << " " << args;
    }
    // The application-wide menu commands are refused with a platform text that has no invalid args
    // prefix.
    EXPECT_EQ(
        call("set_as_windows_menu_for_nsapp", {{"rid", bar}}).error,
        "set_as_windows_menu_for_nsapp is not supported on this platform: it has no application-wide Window "
        "or Help menu");
    EXPECT_EQ(call("set_as_help_menu_for_nsapp", {{"rid", bar}}).error.has_value(), true);
    // A command the extension does not know answers "not handled".
    EXPECT_EQ(call("popup_at", {}).error, "not handled");
}

TEST_F(MenuFixture, TakesBackTheItemsOfAnAppendThatFailsHalfway) {
    const auto first = create({{"kind", "MenuItem"}, {"options", {{"text", "First"}}}});
    const auto last = create({{"kind", "MenuItem"}, {"options", {{"text", "Last"}}}});
    // help starts as first then last, so position 1 lies between them.
    const auto help = create({{"kind", "Submenu"}, {"options", {{"items", {first, last}}}}});
    const auto guides = create({{"kind", "MenuItem"}, {"options", {{"text", "Guides"}}}});
    const auto about = create({{"kind", "MenuItem"}, {"options", {{"text", "About"}}}});
    const auto bar = create({{"kind", "Menu"}});
    const auto before = call("items", {{"rid", help}}).value;
    const int refreshes = log->refreshes;

    // Two items go in (at the end, or between the others) before the third, a Menu, is refused.
    for (const auto& [command, position] : {std::pair{"append", 0}, std::pair{"insert", 1}}) {
        // guides and about go in before bar is refused; the whole call must be undone, not only
        // the refused item.
        EXPECT_EQ(
            call(command, {{"rid", help}, {"items", {guides, about, bar}}, {"position", position}}).error,
            "invalid args `items` for command `plugin:menu|" + std::string{command} +
                "`: a Menu cannot be an item of another menu: use a Submenu");
        // The item list is compared as JSON with the one taken before any attempt, so the order
        // and the rids must be unchanged.
        EXPECT_EQ(call("items", {{"rid", help}}).value, before) << command;
    }
    // No refresh was asked for, even though two items were briefly in the menu.
    EXPECT_EQ(log->refreshes, refreshes);
    // Taken back means free to go elsewhere.
    EXPECT_EQ(call("append", {{"rid", bar}, {"items", {guides, about}}}).value, nullptr);
}

TEST_F(MenuFixture, KeepsEachPagesResourcesApartAndFreesThemWhenThePageGoes) {
    const auto item = create({{"kind", "MenuItem"}, {"options", {{"text", "Mine"}}}});

    // The same rid asked for from the "pill" page, whose resources are kept apart from main's.
    auto other = make_call(app, "plugin:menu|text", nlohmann::json{{"rid", item}}, "pill");
    // handle_command returns true because the command is known; the refusal comes back in the
    // answer, not the return value.
    ASSERT_TRUE(menu->handle_command("text", other.call));
    EXPECT_TRUE(other.answer->error->find("created by another page") != std::string::npos);

    // Closing through the resources extension removes the rid from the shared table, so menu
    // commands no longer find it and a second close is refused.
    EXPECT_EQ(call_command(*resources, app, "close", nlohmann::json{{"rid", item}}).value, nullptr);
    EXPECT_TRUE(call("text", {{"rid", item}}).error.has_value());
    EXPECT_EQ(call_command(*resources, app, "close", nlohmann::json{{"rid", item}}).error,
              "invalid args `rid` for command `plugin:resources|close`: resource " + std::to_string(item) +
                  " does not exist (closed, or created by another page)");

    const auto kept = create({{"kind", "Menu"}});
    // Dropping another page leaves main's resources alone: the empty Menu still answers an empty
    // item list.
    resources->on_page_gone("pill");
    EXPECT_EQ(call("items", {{"rid", kept}}).value, nlohmann::json::array());
    resources->on_page_gone("main");
    EXPECT_TRUE(call("items", {{"rid", kept}}).error.has_value());
    // Once main is gone its count in the table is zero.
    EXPECT_EQ(table->size("main"), 0U);
}

TEST_F(MenuFixture, CapsThePagesResources) {
    // Fills the table directly to max_per_page, 4096 by the message below, without going through
    // the extension.
    for (std::size_t count = 0; count < trellis::ResourceTable::max_per_page; ++count) {
        ASSERT_TRUE(table->add("main", std::make_shared<MenuNode>(MenuKind::item, "x")).has_value());
    }
    EXPECT_EQ(call("new", {{"kind", "MenuItem"}}).error,
              "too many resources: a page may hold at most 4096; close some first");
    // create_default is refused by the same cap as new.
    EXPECT_EQ(call("create_default", nlohmann::json::object()).error,
              "too many resources: a page may hold at most 4096; close some first");
    // Neither refused call added a resource: the count is still exactly the cap.
    EXPECT_EQ(table->size("main"), trellis::ResourceTable::max_per_page);
}

} // namespace
