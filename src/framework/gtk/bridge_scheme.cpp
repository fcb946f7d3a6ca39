#include "framework/gtk/bridge_scheme.hpp"

#include <array>
#include <cstdint>
#include <variant>

#include "framework/bridge_origin.hpp"
#include "framework/bridge_protocol.hpp"
#include "framework/gtk/bridge_exchange.hpp"
#include "framework/url_parts.hpp"

namespace trellis::gtk {
namespace {

// The internal path on which the core page script hands over a cancelled link click.
constexpr std::string_view link_path = "/__trellis/link";

std::optional<std::string> origin_of_uri(const char* uri_text) {
    if (uri_text == nullptr) {
        return std::nullopt;
    }
    const auto parts = parse_url_parts(uri_text);
    if (!parts || !parts->host) {
        return std::nullopt;
    }
    return bridge::serialize_origin(parts->scheme, *parts->host, parts->port.value_or(0));
}

// Reads the body, stopping at the size limit: a larger body is refused, not buffered.
std::expected<Bytes, std::string> read_body(WebKitURISchemeRequest* request) {
    auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
    Bytes body;
    if (!stream) {
        return body;
    }
    std::array<std::uint8_t, 16 * 1024> chunk; // left uninitialised: only what was read is used
    while (body.size() < bridge::max_body_bytes) {
        GError* raw_error = nullptr;
        const auto read = g_input_stream_read(stream.get(), chunk.data(), chunk.size(), nullptr, &raw_error);
        GErrorPtr error{raw_error};
        if (read < 0) {
            return std::unexpected{std::string{"malformed bridge message: "} +
                                   (error ? error->message : "unreadable body")};
        }
        if (read == 0) {
            return body;
        }
        body.insert(body.end(), chunk.begin(), chunk.begin() + read);
    }
    return std::unexpected{"payload too large: the limit is 64 MiB"};
}

class BridgeRequestHandler {
public:
    BridgeRequestHandler(WebKitURISchemeRequest* request, BridgeHost& host)
        : m_request{request}, m_host{host} {}

    void handle() {
        auto* headers = webkit_uri_scheme_request_get_http_headers(m_request);
        const char* method = webkit_uri_scheme_request_get_http_method(m_request);
        const char* origin_header =
            headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Origin");
        const auto origin =
            origin_header == nullptr ? std::nullopt : std::optional<std::string_view>{origin_header};
        if (method != nullptr && std::string_view{method} == "OPTIONS") {
            answer_preflight(origin);
            return;
        }
        auto* view = webkit_uri_scheme_request_get_web_view(m_request);
        const auto window = view == nullptr ? nullptr : m_host.window_of(view);
        const auto top_level = window ? origin_of_uri(webkit_web_view_get_uri(view)) : std::nullopt;
        const bridge::RequestFacts facts{
            method == nullptr ? "" : method,
            headers != nullptr &&
                soup_message_headers_get_one(headers, std::string{bridge::marker_header}.c_str()) != nullptr,
            origin, top_level};
        const auto verdict = bridge::admit_request(facts, m_host.local_origin());
        if (const auto* refusal = std::get_if<bridge::Refusal>(&verdict)) {
            finish_request(m_request, refusal->status, bridge::encode_failure(refusal->reason), std::nullopt);
            return;
        }
        const auto& admission = std::get<bridge::Admission>(verdict);
        if (!window) {
            refuse(admission, "unknown window: the calling webview belongs to no window of the application");
            return;
        }
        auto body = read_body(m_request);
        if (!body) {
            refuse(admission, body.error());
            return;
        }
        const std::string_view path = webkit_uri_scheme_request_get_path(m_request);
        if (path == link_path) {
            follow_link(admission, *window, std::move(*body));
            return;
        }
        auto command = bridge::command_from_path(path);
        if (!command) {
            refuse(admission, command.error());
            return;
        }
        auto args = bridge::decode_arguments(content_type(headers), std::move(*body));
        if (!args) {
            refuse(admission, args.error());
            return;
        }
        auto exchange = std::make_shared<BridgeExchange>(m_request, window, admission.allow_origin);
        InvokeCall call{*command,
                        std::move(*args),
                        m_host.app_handle(),
                        window->label(),
                        window->label(),
                        std::make_unique<BridgeResponder>(std::move(exchange), *command)};
        m_host.route(call, CallOrigin{admission.local, std::string{*origin}});
    }

private:
    static std::string_view content_type(SoupMessageHeaders* headers) {
        const char* type =
            headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Content-Type");
        return type == nullptr ? std::string_view{} : std::string_view{type};
    }

    void answer_preflight(std::optional<std::string_view> origin) {
        if (bridge::preflight_allowed(origin, m_host.local_origin())) {
            finish_request(m_request, 204, "", m_host.local_origin());
        } else {
            finish_request(m_request, 403, "", std::nullopt);
        }
    }

    void refuse(const bridge::Admission& admission, const std::string& reason) {
        finish_request(m_request, 400, bridge::encode_failure(reason), admission.allow_origin);
    }

    void follow_link(const bridge::Admission& admission, AppWindow& window, Bytes body) {
        if (!admission.local) {
            finish_request(m_request, 403, bridge::encode_failure("links are followed for local pages only"),
                           admission.allow_origin);
            return;
        }
        m_host.follow_link(window, std::string{body.begin(), body.end()});
        finish_request(m_request, 200, bridge::encode_success(nullptr), admission.allow_origin);
    }

    WebKitURISchemeRequest* m_request;
    BridgeHost& m_host;
};

void on_bridge_request(WebKitURISchemeRequest* request, gpointer host) {
    BridgeRequestHandler{request, *static_cast<BridgeHost*>(host)}.handle();
}

} // namespace

void register_bridge_scheme(WebKitWebContext* context, BridgeHost& host) {
    const std::string scheme{bridge::scheme};
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_bridge_request, &host, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace trellis::gtk
