#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/invoke_call.hpp"
#include "framework/window.hpp"

namespace trellis::testing {

class FakeWindow final : public Window {
public:
    explicit FakeWindow(std::string label) : m_label{std::move(label)} {}

    const std::string& label() const override { return m_label; }
    bool is_visible() const override { return visible; }
    void set_visible(bool value) override { visible = value; }
    Size size() const override { return size_value; }
    void set_size(Size value) override { size_value = value; }
    Position position() const override { return position_value; }
    void set_position(Position value) override { position_value = value; }
    bool is_maximized() const override { return maximized; }
    void set_maximized(bool value) override { maximized = value; }
    bool is_fullscreen() const override { return fullscreen; }
    void set_fullscreen(bool value) override { fullscreen = value; }
    bool is_decorated() const override { return decorated; }
    double scale_factor() const override { return 1.0; }

    bool visible = true;
    Size size_value{800, 600};
    Position position_value{0, 0};
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = true;

private:
    std::string m_label;
};

class FakeRuntime final : public AppRuntime {
public:
    std::optional<bool> window_visible(std::string_view label) const override {
        const auto found = windows.find(std::string{label});
        return found == windows.end() ? std::nullopt : std::optional{found->second->is_visible()};
    }
    std::shared_ptr<Window> window(std::string_view label) const override {
        const auto found = windows.find(std::string{label});
        return found == windows.end() ? nullptr : found->second;
    }
    void emit(std::string_view event, const nlohmann::json& payload) override {
        emitted.emplace_back(std::string{event}, payload);
    }
    std::expected<std::filesystem::path, std::string> app_local_data_dir() const override { return data_dir; }
    std::expected<std::filesystem::path, std::string> app_config_dir() const override { return config_dir; }
    std::string package_version() const override { return version; }
    std::string browser_engine_version() const override { return "2.50.0"; }
    std::expected<void, std::string> add_browser_failure_handler(std::string_view,
                                                                 BrowserFailureHandler) override {
        return {};
    }
    StateRegistry& state() override { return registry; }
    // Runs tasks at once, so that tests need no waiting.
    void spawn(std::move_only_function<void()> task) override { task(); }
    void request_exit(int code) override { exit_code = code; }
    void request_restart() override { ++restarts; }

    std::shared_ptr<FakeWindow> add_window(const std::string& label) {
        auto created = std::make_shared<FakeWindow>(label);
        windows[label] = created;
        return created;
    }

    std::map<std::string, std::shared_ptr<FakeWindow>> windows;
    std::vector<std::pair<std::string, nlohmann::json>> emitted;
    std::expected<std::filesystem::path, std::string> data_dir = std::filesystem::path{"/nonexistent/data"};
    std::expected<std::filesystem::path, std::string> config_dir =
        std::filesystem::path{"/nonexistent/config"};
    std::string version = "2.3.21";
    StateRegistry registry;
    std::optional<int> exit_code;
    int restarts = 0;
};

// What a call was answered with: a value or an error text.
struct Answer {
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
    int count = 0;
};

class RecordingResponder final : public Responder {
public:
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

struct RecordedCall {
    InvokeCall call;
    std::shared_ptr<Answer> answer;
};

inline RecordedCall make_call(const AppHandle& app, std::string command, InvokeArgs args,
                              std::string window = "main") {
    auto answer = std::make_shared<Answer>();
    return RecordedCall{InvokeCall{std::move(command), std::move(args), app, window, window,
                                   std::make_unique<RecordingResponder>(answer)},
                        answer};
}

// Passes a facility command to `extension` as the router does; answers what the page would receive.
template <class ExtensionType>
Answer call_command(ExtensionType& extension, const AppHandle& app, std::string_view command,
                    InvokeArgs args = nlohmann::json::object()) {
    auto recorded = make_call(app, "plugin:" + std::string{extension.name()} + "|" + std::string{command},
                              std::move(args));
    if (!extension.handle_command(command, recorded.call)) {
        recorded.answer->error = "not handled";
    }
    return *recorded.answer;
}

} // namespace trellis::testing
