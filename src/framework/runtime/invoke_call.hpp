#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "framework/runtime/app_handle.hpp"
#include "framework/values/json_text.hpp"

namespace trellis {

using Bytes = std::vector<std::uint8_t>;

// A page's arguments: JSON, or a raw byte payload.
using InvokeArgs = std::variant<nlohmann::json, Bytes>;

// Carries one answer back to the calling page. Implementations accept the answer from any thread; an answer
// for a page that has gone away does nothing.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(nlohmann::json value) = 0;
    virtual void resolve(JsonText value) { resolve(nlohmann::json::parse(value.text)); }
    // Raw bytes. A transport that carries only JSON answers them as an array of byte values.
    virtual void resolve(Bytes value) { resolve(JsonText{byte_array_json(value)}); }
    virtual void reject(std::string error) = 0;
};

// One call of a page. Move-only, answered at most once: resolve/reject consume it.
class InvokeCall {
public:
    InvokeCall(std::string command, InvokeArgs args, AppHandle app, std::string window_label,
               std::string webview_label, std::unique_ptr<Responder> responder)
        : m_command{std::move(command)}, m_args{std::move(args)}, m_app{std::move(app)},
          m_window_label{std::move(window_label)}, m_webview_label{std::move(webview_label)},
          m_responder{std::move(responder)} {}

    InvokeCall(InvokeCall&&) noexcept = default;
    InvokeCall& operator=(InvokeCall&&) noexcept = default;

    const std::string& command() const { return m_command; }
    const InvokeArgs& args() const { return m_args; }
    const AppHandle& app() const { return m_app; }
    const std::string& window_label() const { return m_window_label; }
    const std::string& webview_label() const { return m_webview_label; }

    // True until the call has been answered (or moved from).
    bool pending() const { return m_responder != nullptr; }

    [[trellis::any_thread]] void resolve(nlohmann::json value) && {
        if (auto responder = std::move(m_responder)) {
            responder->resolve(std::move(value));
        }
    }
    [[trellis::any_thread]] void resolve(JsonText value) && {
        if (auto responder = std::move(m_responder)) {
            responder->resolve(std::move(value));
        }
    }
    [[trellis::any_thread]] void resolve(Bytes value) && {
        if (auto responder = std::move(m_responder)) {
            responder->resolve(std::move(value));
        }
    }
    [[trellis::any_thread]] void reject(std::string error) && {
        if (auto responder = std::move(m_responder)) {
            responder->reject(std::move(error));
        }
    }

    // Resolves with the value, or rejects with the error text; a void value answers null.
    // Taken by reference: a by-value parameter makes GCC 12 at -O3 see the moved JSON value as uninitialised.
    template <class Result>
    requires std::same_as<typename std::remove_cvref_t<Result>::error_type, std::string>
    [[trellis::any_thread]] void answer(Result&& result) && {
        if (!result) {
            std::move(*this).reject(std::forward<Result>(result).error());
        } else if constexpr (std::is_void_v<typename std::remove_cvref_t<Result>::value_type>) {
            std::move(*this).resolve(nlohmann::json(nullptr));
        } else {
            std::move(*this).resolve(*std::forward<Result>(result));
        }
    }

private:
    std::string m_command;
    InvokeArgs m_args;
    AppHandle m_app;
    std::string m_window_label;
    std::string m_webview_label;
    std::unique_ptr<Responder> m_responder;
};

// The application's command handler: answers false, leaving the call unanswered, for a name it does not
// handle; the bridge then rejects it with "Command {} not found".
using InvokeHandler = std::function<bool(InvokeCall& call)>;

} // namespace trellis
