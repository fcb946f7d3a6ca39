#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/app_handle.hpp"
#include "framework/runtime/extension.hpp"
#include "framework/runtime/invoke_call.hpp"

namespace trellis {

using SetupHook = std::function<void(const AppHandle& app)>;
using MenuEventHandler = std::function<void(const AppHandle& app, std::string_view item_id)>;
using ExitHook = std::function<void(const AppHandle& app)>;

// What an application is made of before it runs. The framework's own facilities ("event", ...) come first;
// the extensions registered here follow in registration order.
struct ApplicationParts {
    std::vector<std::unique_ptr<Extension>> extensions;
    SetupHook setup;
    MenuEventHandler menu_event_handler;
    InvokeHandler invoke_handler;
    ExitHook exit_hook;
    // Hosts whose links a page follows itself; a click on a link to any other http(s) host is cancelled in
    // the page and put to the navigation hooks instead. Empty: the pages cancel no link clicks.
    std::vector<std::string> page_link_hosts;
};

} // namespace trellis
