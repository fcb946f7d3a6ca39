/*
 * Serves the bridge's own URI scheme: each request WebKit hands to on_bridge_request is judged and
 * answered by a short-lived BridgeRequestHandler on the main thread. An OPTIONS request gets a
 * preflight answer; any other is admitted or refused by bridge::admit_request from its method,
 * marker header, Origin and the page's top-level origin, then checked for a known window, the link
 * path, a valid command name and the host's refusal, all before its body is read. An admitted call
 * has its body read into arguments, and on the main thread the host routes an InvokeCall whose
 * BridgeResponder answers the held BridgeExchange.
 */
#include "framework/gtk/bridge_scheme.hpp"

#include <variant>

#include "framework/bridge/bridge_origin.hpp"
#include "framework/bridge/bridge_protocol.hpp"
#include "framework/gtk/bridge_body.hpp"
#include "framework/gtk/bridge_exchange.hpp"
#include "framework/values/url_parts.hpp"

namespace trellis::gtk {
namespace {

// The internal path on which the core page script hands over a cancelled link click.
constexpr std::string_view link_path = "/__trellis/link";

// A view with nothing loaded has a null URI, which yields no origin instead of being parsed.
std::optional<std::string> origin_of_uri(const char* uri_text) {
    return uri_text == nullptr ? std::nullopt : origin_of_url(uri_text);
}

// The value of a request header; absent when the request has no such header.
std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
    // Missing headers and a missing header both come out as nullopt.
    const char* value = headers == nullptr ? nullptr : soup_message_headers_get_one(headers, name);
    return value == nullptr ? std::nullopt : std::optional<std::string_view>{value};
}

// Holds the request and host by plain pointer and reference for one handle() call; whatever must
// outlive it is captured by value in the callbacks.
class BridgeRequestHandler {
public:
    BridgeRequestHandler(WebKitURISchemeRequest* request, BridgeHost& host)
        : m_request{request}, m_host{host} {}

    void handle() {
        auto* headers = webkit_uri_scheme_request_get_http_headers(m_request);
        const char* method = webkit_uri_scheme_request_get_http_method(m_request);
        const auto origin = header(headers, "Origin");
        // Preflights are answered before any marker or window check: a preflight carries no
        // marker.
        if (method != nullptr && std::string_view{method} == "OPTIONS") {
            answer_preflight(origin);
            return;
        }
        // The marker's value is the command name (see bridge_protocol.hpp).
        const auto marker = header(headers, std::string{bridge::marker_header}.c_str());
        auto* view = webkit_uri_scheme_request_get_web_view(m_request);
        // The top-level origin is only looked up for a view that belongs to a known window.
        const auto window = view == nullptr ? nullptr : m_host.window_of(view);
        const auto top_level = window ? origin_of_uri(webkit_web_view_get_uri(view)) : std::nullopt;
        const bridge::RequestFacts facts{method == nullptr ? "" : method, marker.has_value(), origin,
                                         top_level};
        const auto verdict = bridge::admit_request(facts, m_host.local_origin());
        if (const auto* refusal = std::get_if<bridge::Refusal>(&verdict)) {
            finish_request(m_request, refusal->status, bridge::encode_failure(refusal->reason), std::nullopt);
            return;
        }
        const auto& admission = std::get<bridge::Admission>(verdict);
        // Past admission, refusals carry the admission's allowed origin, so the page can read the
        // reason.
        if (!window) {
            refuse(admission, "unknown window: the calling webview belongs to no window of the application");
            return;
        }
        // Link hand-overs are recognised by path before any command name is parsed from the
        // marker.
        if (std::string_view{webkit_uri_scheme_request_get_path(m_request)} == link_path) {
            follow_link(admission, window);
            return;
        }
        auto command = bridge::command_from_header(*marker);
        if (!command) {
            refuse(admission, command.error());
            return;
        }
        CallOrigin caller{admission.local, std::string{*origin}};
        // Decided by the name and the caller alone: a refused caller's body is never read.
        if (auto refusal = m_host.refusal(*command, window->label(), caller)) {
            finish_request(m_request, 200, bridge::encode_failure(*refusal), admission.allow_origin);
            return;
        }
        // A request without a Content-Type header is decoded with an empty type.
        read_arguments_then(
            window, admission, std::string{header(headers, "Content-Type").value_or("")},
            [&host = m_host, command = std::move(*command), caller = std::move(caller)](
                std::shared_ptr<BridgeExchange> exchange, AppWindow& caller_window, InvokeArgs args) mutable {
                // The responder takes a copy of the command name for its no-answer message before
                // the name is moved into the call; swapping these lines would leave it an empty
                // name.
                auto responder = std::make_unique<BridgeResponder>(std::move(exchange), command);
                InvokeCall call{std::move(command),    std::move(args),       host.app_handle(),
                                caller_window.label(), caller_window.label(), std::move(responder)};
                host.route(call, caller);
            });
    }

private:
    void answer_preflight(std::optional<std::string_view> origin) {
        // An allowed preflight gets 204 with the local origin as allowed origin; any other gets
        // 403 without CORS headers.
        if (bridge::preflight_allowed(origin, m_host.local_origin())) {
            finish_request(m_request, 204, {}, m_host.local_origin());
        } else {
            finish_request(m_request, 403, {}, std::nullopt);
        }
    }

    void refuse(const bridge::Admission& admission, std::string_view reason) {
        finish_request(m_request, 400, bridge::encode_failure(reason), admission.allow_origin);
    }

    void follow_link(const bridge::Admission& admission, const std::shared_ptr<AppWindow>& window) {
        // A non-local page is refused here, before its body is read.
        if (!admission.local) {
            finish_request(m_request, 403, bridge::encode_failure("links are followed for local pages only"),
                           admission.allow_origin);
            return;
        }
        // The body is decoded as bytes, which is what lets the callback take Bytes out of the
        // arguments with std::get.
        read_arguments_then(window, admission, std::string{bridge::bytes_content_type},
                            [&host = m_host](std::shared_ptr<BridgeExchange> exchange,
                                             AppWindow& caller_window, InvokeArgs url) {
                                const auto& bytes = std::get<Bytes>(url);
                                host.follow_link(caller_window, std::string{bytes.begin(), bytes.end()});
                                // Answered directly on the main thread, with a null success,
                                // instead of through a responder.
                                exchange->finish(200, bridge::encode_success(nullptr));
                            });
    }

    // Reads the body as `content_type`, then, on the main thread, hands the exchange, the window and the
    // arguments to `use`: only while the page that asked is still there (nothing runs for a page that has
    // gone meanwhile), and only when the body could be read (else the answer is a 400).
    template <typename Use>
    void read_arguments_then(const std::shared_ptr<AppWindow>& window, const bridge::Admission& admission,
                             std::string content_type, Use use) {
        // The exchange is made before the read, so it records the page generation of the asking
        // page; a reload during a long read then drops the answer.
        auto exchange = std::make_shared<BridgeExchange>(m_request, window, admission.allow_origin);
        read_arguments(glib::adopt(webkit_uri_scheme_request_get_http_body(m_request)),
                       std::move(content_type), m_host.app_handle(),
                       [exchange = std::move(exchange),
                        use = std::move(use)](std::expected<InvokeArgs, std::string> args) mutable {
                           const auto current = exchange->current_window();
                           if (!current) {
                               return;
                           }
                           // An unreadable or oversized body is answered 400 with the read error
                           // as reason.
                           if (!args) {
                               exchange->finish(400, bridge::encode_failure(args.error()));
                               return;
                           }
                           use(std::move(exchange), *current, std::move(*args));
                       });
    }

    WebKitURISchemeRequest* m_request;
    BridgeHost& m_host;
};

// `host` is the BridgeHost given as user data at registration.
void on_bridge_request(WebKitURISchemeRequest* request, gpointer host) {
    BridgeRequestHandler{request, *static_cast<BridgeHost*>(host)}.handle();
}

} // namespace

void register_bridge_scheme(WebKitWebContext* context, BridgeHost& host) {
    const std::string scheme{bridge::scheme};
    // No destroy function: the context does not own the host, which is why the host must outlive
    // it.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_bridge_request, &host, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace trellis::gtk
