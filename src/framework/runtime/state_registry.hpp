#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace trellis {

// Application state looked up by its type. Thread-safe; each type is registered at most once.
class StateRegistry {
public:
    // Answers false (and keeps the first) when a state of this type is already registered.
    template <class T>
    bool manage(std::shared_ptr<T> state) {
        std::scoped_lock lock{m_mutex};
        return m_states.try_emplace(std::type_index{typeid(T)}, std::shared_ptr<void>{std::move(state)})
            .second;
    }

    template <class T>
    [[nodiscard]] std::shared_ptr<T> try_get() const {
        std::scoped_lock lock{m_mutex};
        const auto found = m_states.find(std::type_index{typeid(T)});
        return found == m_states.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_states;
};

} // namespace trellis
