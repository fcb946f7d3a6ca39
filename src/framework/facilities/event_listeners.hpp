#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace trellis {

// Which page listens for which event. A page's listeners end when its webview leaves the page. UI thread
// only.
class EventListeners {
public:
    void listen(std::string_view webview_label, std::string_view event, std::uint64_t handler_id);
    void unlisten(std::string_view webview_label, std::string_view event, std::uint64_t handler_id);
    void forget_page(std::string_view webview_label);

    // The webviews with at least one listener for `event`, in label order.
    std::vector<std::string> listening_webviews(std::string_view event) const;
    bool is_listening(std::string_view webview_label, std::string_view event) const;

private:
    // (webview label, event) -> handler ids
    std::map<std::tuple<std::string, std::string>, std::set<std::uint64_t>, std::less<>> m_handlers;
};

} // namespace trellis
