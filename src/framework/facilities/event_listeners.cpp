/*
 * Maps each (webview label, event) pair to the set of handler ids listening for it; unlisten drops
 * a pair once its set empties, so a pair present in the map always has at least one handler, which
 * is what is_listening and listening_webviews rely on.
 */
#include "framework/facilities/event_listeners.hpp"

namespace trellis {

void EventListeners::listen(std::string_view webview_label, std::string_view event,
                            std::uint64_t handler_id) {
    m_handlers[{std::string{webview_label}, std::string{event}}].insert(handler_id);
}

void EventListeners::unlisten(std::string_view webview_label, std::string_view event,
                              std::uint64_t handler_id) {
    // The transparent comparator lets a tuple of string views find the key without building
    // strings.
    const auto found = m_handlers.find(std::tuple{webview_label, event});
    if (found == m_handlers.end()) {
        return;
    }
    found->second.erase(handler_id);
    if (found->second.empty()) {
        m_handlers.erase(found);
    }
}

void EventListeners::forget_page(std::string_view webview_label) {
    std::erase_if(m_handlers, [&](const auto& entry) { return std::get<0>(entry.first) == webview_label; });
}

std::vector<std::string> EventListeners::listening_webviews(std::string_view event) const {
    std::vector<std::string> labels;
    for (const auto& [key, handlers] : m_handlers) {
        // Keys sort by label first, so matches come out in label order, one per label.
        if (std::get<1>(key) == event) {
            labels.push_back(std::get<0>(key));
        }
    }
    return labels;
}

bool EventListeners::is_listening(std::string_view webview_label, std::string_view event) const {
    return m_handlers.contains(std::tuple{webview_label, event});
}

} // namespace trellis
