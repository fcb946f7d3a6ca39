/*
 * Turns an encoded bridge answer into a WebKit URI-scheme response, and carries command answers
 * back to the request that asked. finish_request lays the answer's pieces into a memory stream,
 * sets status, reason phrase and type, adds the headers (always no-store, CORS ones only when an
 * allowed origin is given) and finishes the request. BridgeExchange keeps a reference on the
 * request and the page generation seen when it was made, and answers only while that window still
 * shows that page; the first answer clears the request, so any later one is dropped.
 * BridgeResponder may be called from any thread: its answer is posted to the main thread to finish
 * the exchange, and its destructor sends a failure if nothing was sent.
 */
#include "framework/gtk/bridge_exchange.hpp"

#include <memory>
#include <string_view>

#include <gio/gio.h>

#include "framework/bridge/bridge_protocol.hpp"
#include "framework/glib/main_thread.hpp"

namespace trellis::gtk {
namespace {

// Only the statuses the bridge sends get their own phrase; any other, say 500, gets the generic
// "Error", and the number itself still tells them apart.
const char* reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    default:
        return "Error";
    }
}

// Moves an owned buffer into the stream: the stream frees it when the engine has read it.
template <typename Buffer>
void add_owned(GMemoryInputStream* memory, Buffer buffer) {
    // An empty buffer adds nothing, so no zero-length GBytes and no heap copy is made for it.
    if (buffer.empty()) {
        return;
    }
    // The buffer moves to the heap so its data pointer stays put while the stream holds it; the
    // free function deletes that heap object when the last reference to the bytes drops.
    auto owned = std::make_unique<Buffer>(std::move(buffer));
    glib::GBytesPtr bytes{g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<Buffer*>(data); }, owned.get())};
    // From here the free function is the only owner; keeping the unique_ptr as well would delete
    // the buffer twice.
    owned.release(); // the bytes own it now
    // The stream takes its own reference on the bytes, so dropping `bytes` at scope end leaves the
    // buffer alive until the stream is done with it.
    g_memory_input_stream_add_bytes(memory, bytes.get());
}

// Hands the answer's pieces to a stream without copying them.
glib::GObjectPtr<GInputStream> stream_of(bridge::EncodedAnswer body) {
    auto stream = glib::adopt(g_memory_input_stream_new());
    auto* memory = G_MEMORY_INPUT_STREAM(stream.get());
    // Fixed pieces are added with no destroy function and are not copied, so the text they view
    // must outlive the stream.
    const auto add_fixed = [memory](std::string_view text) {
        if (!text.empty()) {
            g_memory_input_stream_add_data(memory, text.data(), static_cast<gssize>(text.size()), nullptr);
        }
    };
    // The order of these four calls is the order of the body the engine reads: head, value, tail,
    // then raw bytes.
    add_fixed(body.head);
    add_owned(memory, std::move(body.value));
    add_fixed(body.tail);
    add_owned(memory, std::move(body.bytes));
    return stream;
}

} // namespace

void finish_request(WebKitURISchemeRequest* request, int status, bridge::EncodedAnswer body,
                    const std::optional<std::string>& allow_origin) {
    // Size and type are taken before `body` is moved into the stream; the copy of the type also
    // gives c_str() a terminated string.
    const auto size = static_cast<gint64>(body.size());
    const std::string content_type{body.content_type};
    auto stream = stream_of(std::move(body));
    auto response = glib::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason_phrase(status));
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The page reads the type from the headers: the response's own content type does not reach them.
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    // Refusals pass no origin, so a refused page gets no CORS headers and cannot read the answer
    // across origins.
    if (allow_origin) {
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin->c_str());
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers",
                                    (std::string{bridge::marker_header} + ", Content-Type").c_str());
        // The allowed origin depends on who asked, so caches must key on Origin.
        soup_message_headers_append(headers, "Vary", "Origin");
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

BridgeExchange::BridgeExchange(WebKitURISchemeRequest* request, std::weak_ptr<AppWindow> window,
                               std::optional<std::string> allow_origin)
    : m_request{glib::add_ref(request)}, m_window{std::move(window)}, m_allow_origin{
                                                                          std::move(allow_origin)} {
    // With the window already gone the generation stays 0, which does not matter: current_window
    // then fails on the lock anyway.
    if (const auto owner = m_window.lock()) {
        m_page_generation = owner->page_generation();
    }
}

std::shared_ptr<AppWindow> BridgeExchange::current_window() const {
    auto owner = m_window.lock();
    // A reload or navigation changes page_generation, so an answer for an old page is dropped even
    // though the window lives; a null request means this exchange has already been answered.
    if (!owner || owner->is_destroyed() || owner->page_generation() != m_page_generation || !m_request) {
        return nullptr;
    }
    return owner;
}

void BridgeExchange::finish(int status, bridge::EncodedAnswer body) {
    if (!current_window()) {
        return;
    }
    finish_request(m_request.get(), status, std::move(body), m_allow_origin);
    // Releasing the request both frees the engine object and marks the exchange answered.
    m_request.reset();
}

BridgeResponder::BridgeResponder(std::shared_ptr<BridgeExchange> exchange, std::string command)
    : m_exchange{std::move(exchange)}, m_command{std::move(command)} {}

// Any responder still holding its exchange was never answered; this rejection keeps the page from
// waiting for ever.
BridgeResponder::~BridgeResponder() {
    if (m_exchange) {
        send(bridge::encode_failure("Command " + m_command + " ended without an answer"));
    }
}

void BridgeResponder::resolve(nlohmann::json value) {
    send(bridge::encode_success(value));
}

void BridgeResponder::resolve(JsonText value) {
    send(bridge::encode_success_text(std::move(value.text)));
}

void BridgeResponder::resolve(Bytes value) {
    send(bridge::encode_success_bytes(std::move(value)));
}

void BridgeResponder::reject(std::string error) {
    send(bridge::encode_failure(error));
}

void BridgeResponder::send(bridge::EncodedAnswer body) {
    if (!m_exchange) {
        return;
    }
    // The exchange holds engine objects: it is answered and released on the main thread only.
    glib::post_to_main_thread([exchange = std::move(m_exchange), body = std::move(body)]() mutable {
        // Every answer through a responder is a 200; success or failure is told by the encoded
        // body.
        exchange->finish(200, std::move(body));
    });
}

} // namespace trellis::gtk
