#pragma once

#include "framework/app_handle.hpp"
#include "framework/app_runtime.hpp"
#include "framework/invoke_call.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace trellis::testing {

// An application without a desktop: windows are labels with a visibility, events are recorded, and spawned
// tasks wait in a queue until the test runs them.
class FakeAppRuntime : public AppRuntime {
public:
    struct EmittedEvent {
        std::string name;
        nlohmann::json payload;
    };

    std::map<std::string, bool, std::less<>> windows{{"main", true}, {"pill", false}};
    std::filesystem::path data_dir;
    std::filesystem::path config_dir;
    std::string version = "2.3.21";
    std::string engine_version = "2.50.6";

    std::optional<bool> window_visible(std::string_view label) const override {
        const auto found = windows.find(label);
        return found == windows.end() ? std::nullopt : std::optional<bool>{found->second};
    }
    std::shared_ptr<Window> window(std::string_view) const override { return nullptr; }

    void emit(std::string_view event, const nlohmann::json& payload) override {
        std::scoped_lock lock{m_mutex};
        m_emitted.push_back({std::string{event}, payload});
    }
    std::vector<EmittedEvent> emitted() const {
        std::scoped_lock lock{m_mutex};
        return m_emitted;
    }

    std::expected<std::filesystem::path, std::string> app_local_data_dir() const override {
        if (data_dir.empty()) {
            return std::unexpected{std::string{"unknown path"}};
        }
        return data_dir;
    }
    std::expected<std::filesystem::path, std::string> app_config_dir() const override {
        if (config_dir.empty()) {
            return std::unexpected{std::string{"unknown path"}};
        }
        return config_dir;
    }
    std::string package_version() const override { return version; }
    std::string browser_engine_version() const override { return engine_version; }

    std::expected<void, std::string> add_browser_failure_handler(std::string_view label,
                                                                 BrowserFailureHandler handler) override {
        if (!windows.contains(label)) {
            return std::unexpected{std::string{"no window "} + std::string{label}};
        }
        failure_handlers.emplace_back(std::string{label}, std::move(handler));
        return {};
    }
    std::vector<std::pair<std::string, BrowserFailureHandler>> failure_handlers;

    StateRegistry& state() override { return m_state; }

    void spawn(std::move_only_function<void()> task) override {
        std::scoped_lock lock{m_mutex};
        m_tasks.push_back(std::move(task));
    }
    // Runs the spawned tasks, including those they spawn; answers how many ran.
    int run_spawned_tasks() {
        int ran = 0;
        while (auto task = next_task()) {
            task();
            ++ran;
        }
        return ran;
    }

    void request_exit(int code) override { exit_code = code; }
    void request_restart() override { restart_requested = true; }
    std::optional<int> exit_code;
    bool restart_requested = false;

private:
    std::move_only_function<void()> next_task() {
        std::scoped_lock lock{m_mutex};
        if (m_tasks.empty()) {
            return {};
        }
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        return task;
    }

    mutable std::mutex m_mutex;
    std::vector<EmittedEvent> m_emitted;
    std::deque<std::move_only_function<void()>> m_tasks;
    StateRegistry m_state;
};

// A responder that keeps the answer for the test to read.
class RecordingResponder : public Responder {
public:
    struct Answer {
        std::optional<nlohmann::json> value;
        std::optional<std::string> error;
        int count = 0;
    };

    explicit RecordingResponder(std::shared_ptr<Answer> answer) : m_answer{std::move(answer)} {}
    void resolve(nlohmann::json value) override {
        m_answer->value = std::move(value);
        ++m_answer->count;
    }
    void reject(std::string error) override {
        m_answer->error = std::move(error);
        ++m_answer->count;
    }

private:
    std::shared_ptr<Answer> m_answer;
};

} // namespace trellis::testing
