/*
 * Fetches update files over HTTPS with libsoup on the calling thread. fetch_text and download each
 * push a private main context, build a Request whose send() opens a fresh session and follows
 * redirects by hand, then drain the body through read_body, which hands each chunk to a callback.
 * fetch_text appends the chunks to a string under a byte limit; download first tells a
 * DownloadSink the announced length, then forwards each chunk to it. Every request shares the
 * fetcher's one cancellable, so cancel() aborts whichever send or read is running.
 */
#include "framework/platform/soup_update_fetcher.hpp"

#include <array>
#include <limits>

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "framework/glib/gobject_ptr.hpp"
#include "framework/updater/update_manifest.hpp"

namespace trellis::platform {
namespace {

using glib::GErrorPtr;
using glib::GObjectPtr;

// The loop makes max_redirects + 1 attempts, so five redirects are followed and a sixth Location
// answer ends in "too many redirects".
constexpr int max_redirects = 5;
// Given to the session as its "timeout" property, in seconds.
constexpr guint io_timeout_s = 60;

// Undoes private_main_context: pops the context from the thread before dropping the reference that
// g_main_context_new gave.
struct MainContextRelease {
    void operator()(GMainContext* context) const {
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
};

// libsoup runs a request in the thread-default main context; a private one keeps this worker's requests
// away from the UI thread's context.
std::unique_ptr<GMainContext, MainContextRelease> private_main_context() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    return std::unique_ptr<GMainContext, MainContextRelease>{context};
}

// GErrorPtr owns raw_error from here on; a call that failed without filling it in yields the fixed
// text.
std::string error_text(const GErrorPtr& error) {
    return error ? error->message : "unknown error";
}

struct Response {
    GObjectPtr<SoupMessage> message;
    GObjectPtr<GInputStream> body;
};

class Request {
public:
    Request(const SoupUpdateFetcher::Options& options, GCancellable* cancellable)
        : m_options{options}, m_cancellable{cancellable} {}

    // Redirects are turned off in libsoup (NO_REDIRECT) and walked here, so that the https check
    // runs on every hop, not just the first URL.
    std::expected<Response, std::string> send(const std::string& url) {
        if (auto started = start_session(); !started) {
            return std::unexpected{started.error()};
        }
        std::string current = url;
        for (int redirect = 0; redirect <= max_redirects; ++redirect) {
            if (!is_https_url(current)) {
                return std::unexpected{"refusing to fetch " + current + ": only https is allowed"};
            }
            GObjectPtr<SoupMessage> message{soup_message_new(SOUP_METHOD_GET, current.c_str())};
            if (!message) {
                return std::unexpected{"cannot fetch " + current + ": not a valid URL"};
            }
            soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
            GError* raw_error = nullptr;
            GObjectPtr<GInputStream> body{
                soup_session_send(m_session.get(), message.get(), m_cancellable, &raw_error)};
            // A null stream means a transport, TLS or cancellation failure; HTTP error statuses
            // still give a stream and are judged below.
            if (!body) {
                return std::unexpected{"cannot fetch " + current + ": " + error_text(GErrorPtr{raw_error})};
            }
            const auto status = soup_message_get_status(message.get());
            if (SOUP_STATUS_IS_REDIRECTION(status)) {
                const char* location = soup_message_headers_get_one(
                    soup_message_get_response_headers(message.get()), "Location");
                if (location == nullptr) {
                    return std::unexpected{current + " redirects without a location"};
                }
                GUri* base = soup_message_get_uri(message.get());
                glib::GUriPtr next{g_uri_parse_relative(
                    base, location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr)};
                if (!next) {
                    return std::unexpected{current + " redirects to an invalid location"};
                }
                current = glib::GCharPtr{g_uri_to_string(next.get())}.get();
                continue;
            }
            // Anything but 200 is an error, 204 and 206 included; the text names the last URL
            // reached, not the first.
            if (status != SOUP_STATUS_OK) {
                const char* reason = soup_message_get_reason_phrase(message.get());
                return std::unexpected{current + " answered HTTP " + std::to_string(status) + " " +
                                       (reason != nullptr ? reason : "")};
            }
            return Response{std::move(message), std::move(body)};
        }
        // Names the URL the caller asked for, not the last hop.
        return std::unexpected{"cannot fetch " + url + ": too many redirects"};
    }

private:
    // Each send gets a session of its own, so no connection is reused between requests; with a CA
    // file, its certificates are trusted instead of the system's.
    std::expected<void, std::string> start_session() {
        m_session.reset(
            soup_session_new_with_options("timeout", io_timeout_s, "user-agent", "trellis-updater", nullptr));
        if (m_options.trusted_ca_file) {
            GError* raw_error = nullptr;
            GObjectPtr<GTlsDatabase> database{
                g_tls_file_database_new(m_options.trusted_ca_file->c_str(), &raw_error)};
            if (!database) {
                return std::unexpected{"cannot read the trusted certificates: " +
                                       error_text(GErrorPtr{raw_error})};
            }
            soup_session_set_tls_database(m_session.get(), database.get());
        }
        return {};
    }

    // Held by reference: a Request lives only inside fetch_text or download, while the fetcher and
    // its options exist.
    const SoupUpdateFetcher::Options& m_options;
    GCancellable* m_cancellable;
    GObjectPtr<SoupSession> m_session;
};

// Only Content-Length framing gives a length; chunked or close-delimited bodies give nullopt, so a
// sink cannot count on a size.
std::optional<std::uint64_t> announced_length(SoupMessage* message) {
    auto* headers = soup_message_get_response_headers(message);
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
}

// Reads the body in pieces until its end; `consume` may stop the read with an error.
template <class Consume>
std::expected<void, std::string> read_body(GInputStream* body, GCancellable* cancellable,
                                           const std::string& url, Consume consume) {
    // One buffer is reused for every read, so each view handed to `consume` is valid only until
    // the next read.
    std::array<char, 64 * 1024> buffer{};
    while (true) {
        GError* raw_error = nullptr;
        const auto read = g_input_stream_read(body, buffer.data(), buffer.size(), cancellable, &raw_error);
        if (read < 0) {
            return std::unexpected{"cannot fetch " + url + ": " + error_text(GErrorPtr{raw_error})};
        }
        if (read == 0) {
            return {};
        }
        if (auto consumed = consume(std::string_view{buffer.data(), static_cast<std::size_t>(read)});
            !consumed) {
            return consumed;
        }
    }
}

} // namespace

SoupUpdateFetcher::SoupUpdateFetcher(Options options) : m_options{std::move(options)} {}

std::expected<std::string, std::string> SoupUpdateFetcher::fetch_text(const std::string& url,
                                                                      std::size_t limit) {
    // Declared before the request, so it is released after the session and response, which were
    // created under it.
    const auto context = private_main_context();
    Request request{m_options, m_cancellable.get()};
    auto response = request.send(url);
    if (!response) {
        return std::unexpected{response.error()};
    }
    std::string text;
    auto read = read_body(response->body.get(), m_cancellable.get(), url,
                          [&](std::string_view bytes) -> std::expected<void, std::string> {
                              // Checked before appending, so `text` never exceeds `limit`: with
                              // limit 100 and 80 bytes held, a 30-byte chunk fails even though 20
                              // of it would fit.
                              if (text.size() + bytes.size() > limit) {
                                  return std::unexpected{url + " answered more than " +
                                                         std::to_string(limit) + " bytes"};
                              }
                              text.append(bytes);
                              return {};
                          });
    if (!read) {
        return std::unexpected{read.error()};
    }
    return text;
}

std::expected<void, std::string> SoupUpdateFetcher::download(const std::string& url, DownloadSink& sink) {
    const auto context = private_main_context();
    Request request{m_options, m_cancellable.get()};
    auto response = request.send(url);
    if (!response) {
        return std::unexpected{response.error()};
    }
    // The sink may refuse, for instance from the announced length, before any of the body is read;
    // its error is returned unchanged.
    if (auto accepted = sink.started(announced_length(response->message.get())); !accepted) {
        return accepted;
    }
    return read_body(response->body.get(), m_cancellable.get(), url,
                     [&](std::string_view bytes) { return sink.received(bytes); });
}

// Nothing here resets the cancellable, so it stays cancelled and every later request through it is
// cancelled as well.
void SoupUpdateFetcher::cancel() {
    g_cancellable_cancel(m_cancellable.get());
}

} // namespace trellis::platform
