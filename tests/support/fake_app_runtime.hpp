#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "framework/runtime/app_handle.hpp"
#include "framework/runtime/app_runtime.hpp"
#include "framework/runtime/invoke_call.hpp"
#include "support/fake_window.hpp"

namespace trellis::testing {

// When the tasks an application spawns run: queued until the test calls run_spawned_tasks (to see what
// happens before a task ends), or at once on the spawning thread (so that a test need not wait).
enum class SpawnedTasks { queued, run_at_once };

// An application without a desktop: windows are FakeWindows ("main" shown and "pill" hidden at first),
// events are recorded, and spawned tasks run as the test chose.
class FakeAppRuntime : public AppRuntime {
public:
    struct EmittedEvent {
        std::string name;
        nlohmann::json payload;
        friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
        friend void PrintTo(const EmittedEvent& event, std::ostream* out) {
            *out << event.name << ' ' << event.payload.dump();
        }
    };

    explicit FakeAppRuntime(SpawnedTasks spawned_tasks = SpawnedTasks::queued)
        : m_spawned_tasks{spawned_tasks} {
        add_window("main");
        add_window("pill")->visible = false;
    }

    // Adds a shown window, or replaces the one with this label.
    std::shared_ptr<FakeWindow> add_window(const std::string& label) {
        auto created = std::make_shared<FakeWindow>(label);
        windows.insert_or_assign(label, created);
        return created;
    }

    std::optional<bool> window_visible(std::string_view label) const override {
        const auto found = windows.find(label);
        return found == windows.end() ? std::nullopt : std::optional{found->second->is_visible()};
    }
    std::shared_ptr<Window> window(std::string_view label) const override {
        const auto found = windows.find(label);
        return found == windows.end() ? nullptr : found->second;
    }

    void emit(std::string_view event, const nlohmann::json& payload) override {
        std::scoped_lock lock{m_mutex};
        m_emitted.push_back({std::string{event}, payload});
    }
    std::vector<EmittedEvent> emitted() const {
        std::scoped_lock lock{m_mutex};
        return m_emitted;
    }

    std::expected<std::filesystem::path, std::string> app_local_data_dir() const override { return data_dir; }
    std::expected<std::filesystem::path, std::string> app_config_dir() const override { return config_dir; }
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

    StateRegistry& state() override { return m_state; }

    void spawn(std::move_only_function<void()> task) override {
        if (m_spawned_tasks == SpawnedTasks::run_at_once) {
            task();
            return;
        }
        std::scoped_lock lock{m_mutex};
        m_tasks.push_back(std::move(task));
    }
    // Runs the queued tasks, including those they spawn; answers how many ran.
    int run_spawned_tasks() {
        int ran = 0;
        while (auto task = next_task()) {
            task();
            ++ran;
        }
        return ran;
    }

    void request_exit(int code) override { exit_code = code; }
    void request_restart() override { ++restarts; }

    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
    std::expected<std::filesystem::path, std::string> data_dir = std::filesystem::path{"/nonexistent/data"};
    std::expected<std::filesystem::path, std::string> config_dir =
        std::filesystem::path{"/nonexistent/config"};
    std::string version = "2.3.21";
    std::string engine_version = "2.50.6";
    std::vector<std::pair<std::string, BrowserFailureHandler>> failure_handlers;
    std::optional<int> exit_code;
    int restarts = 0;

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

    const SpawnedTasks m_spawned_tasks;
    mutable std::mutex m_mutex;
    std::vector<EmittedEvent> m_emitted;
    std::deque<std::move_only_function<void()>> m_tasks;
    StateRegistry m_state;
};

// What a call was answered with: a value or an error text, and how many answers came.
struct Answer {
    std::optional<nlohmann::json> value;
    std::optional<Bytes> bytes;
    std::optional<std::string> error;
    int count = 0;
};

// A responder that keeps the answer for the test to read.
class RecordingResponder final : public Responder {
public:
    using Answer = testing::Answer;

    explicit RecordingResponder(std::shared_ptr<Answer> answer) : m_answer{std::move(answer)} {}
    using Responder::resolve;
    void resolve(nlohmann::json value) override {
        m_answer->value = std::move(value);
        ++m_answer->count;
    }
    void resolve(Bytes value) override {
        m_answer->bytes = std::move(value);
        ++m_answer->count;
    }
    void reject(std::string error) override {
        m_answer->error = std::move(error);
        ++m_answer->count;
    }

private:
    std::shared_ptr<Answer> m_answer;
};

// A call and where its answer will be found.
struct RecordedCall {
    InvokeCall call;
    std::shared_ptr<Answer> answer;
};

inline RecordedCall make_call(const AppHandle& app, std::string command, InvokeArgs args, std::string window,
                              std::string webview) {
    auto answer = std::make_shared<Answer>();
    return RecordedCall{InvokeCall{std::move(command), std::move(args), app, std::move(window),
                                   std::move(webview), std::make_unique<RecordingResponder>(answer)},
                        answer};
}

// A call from the page in `window` that is the window's own webview.
inline RecordedCall make_call(const AppHandle& app, std::string command, InvokeArgs args,
                              std::string window = "main") {
    auto webview = window;
    return make_call(app, std::move(command), std::move(args), std::move(window), std::move(webview));
}

} // namespace trellis::testing
