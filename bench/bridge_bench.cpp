// The bridge beside the transport it rests on. Run inside scripts/desktop-session, on a Release build:
//     scripts/desktop-session build/bench/bridge_bench
// The shipping configuration (all four windows) loads bench/bridge/index.html. Its main page times:
//   - per small call, `meeting_window_capture_supported` through the full bridge (origin check, routing,
//     dispatcher, answer), the same custom-scheme fetch answered by an empty handler, and a bare script
//     message with reply (goal: the full bridge at most 1.25 times the bare scheme fetch);
//   - a 10 MB JSON string argument through the bridge beside a bare scheme fetch of the same body that the
//     handler reads whole (goal <= 1.3), and a 10 MB answer beside a bare scheme fetch answering the same
//     10 MB (goal <= 1.1);
//   - while those run, the longest gap between the pings that the pill window sends every 20 ms through a
//     bare scheme fetch: how long one call's transport blocks the UI thread (goal <= 50 ms).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "config/compiled_context.hpp"
#include "figures.hpp"
#include "framework/glib/gobject_ptr.hpp"
#include "framework/gtk/app_window.hpp"
#include "framework/gtk/bridge_exchange.hpp"
#include "framework/gtk/run_application.hpp"
#include "framework/runtime/builder.hpp"
#include "framework/runtime/installed_executable.hpp"
#include "framework/settings/application_context.hpp"
#include "integration/local_http_server.hpp"
#include "lib/invoke_handler.hpp"

namespace {

using varnu::bench::median;

constexpr std::size_t payload_characters = 10 * 1000 * 1000;

std::string payload_answer_value() {
    return "\"" + std::string(payload_characters, 'x') + "\"";
}

// What the bare transports saw, in UI-thread time: the pings' arrivals and the page's marks around each way.
// Owned by main, so that it outlives the application that records into it.
class TransportLog {
public:
    void ping(std::int64_t now) { m_pings.push_back(now); }

    // Ends the open mark, if any, and opens one for `way` unless it is empty or a warm-up.
    void mark(const std::string& way, std::int64_t now) {
        if (!m_marks.empty() && m_marks.back().end == 0) {
            m_marks.back().end = now;
        }
        if (!way.empty() && !way.ends_with("_warm_up")) {
            m_marks.push_back({way, now, 0});
        }
    }

    // The longest gap between two pings that ended while the way ran, per round of that way.
    std::map<std::string, std::vector<double>> longest_ping_gaps_ms() const {
        std::map<std::string, std::vector<double>> gaps;
        for (const auto& mark : m_marks) {
            double longest = 0;
            for (std::size_t index = 1; index < m_pings.size(); ++index) {
                if (m_pings[index] > mark.begin && m_pings[index - 1] < mark.end) {
                    longest =
                        std::max(longest, static_cast<double>(m_pings[index] - m_pings[index - 1]) / 1e3);
                }
            }
            gaps[mark.way].push_back(longest);
        }
        return gaps;
    }

private:
    struct Mark {
        std::string way;
        std::int64_t begin = 0;
        std::int64_t end = 0;
    };

    std::vector<std::int64_t> m_pings;
    std::vector<Mark> m_marks;
};

// The bare transports beside the bridge: a custom scheme of the bench's own and a script message handler.
class BareTransports final : public trellis::Extension {
public:
    explicit BareTransports(TransportLog& log)
        : m_log{log}, m_answer{R"({"ok":)" + payload_answer_value() + "}"} {}

    std::string_view name() const override { return "bench-transports"; }

    void on_window_created(const trellis::AppHandle&, trellis::Window& window) override {
        auto* view = static_cast<trellis::gtk::AppWindow&>(window).web_view();
        auto* context = webkit_web_view_get_context(view);
        if (!m_registered) {
            m_registered = true;
            webkit_web_context_register_uri_scheme(context, "trellis-bench", answer, this, nullptr);
            auto* security = webkit_web_context_get_security_manager(context);
            webkit_security_manager_register_uri_scheme_as_secure(security, "trellis-bench");
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "trellis-bench");
        }
        auto* content = webkit_web_view_get_user_content_manager(view);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(answer_message),
                         nullptr);
    }

private:
    static void answer(WebKitURISchemeRequest* request, gpointer self) {
        static_cast<BareTransports*>(self)->answer(request);
    }

    void answer(WebKitURISchemeRequest* request) {
        const auto now = g_get_monotonic_time();
        const std::string_view path = webkit_uri_scheme_request_get_path(request);
        const auto body = read_body(request);
        if (path == "/ping") {
            m_log.ping(now);
        } else if (path == "/mark") {
            m_log.mark(body, now);
        }
        if (path == "/answer") {
            // A fixed body, handed over without a copy.
            finish(request, g_bytes_new_static(m_answer.data(), m_answer.size()));
        } else if (path == "/swallow") {
            const auto reply = R"({"ok":)" + std::to_string(body.size()) + "}";
            finish(request, g_bytes_new(reply.data(), reply.size()));
        } else {
            static constexpr std::string_view yes = R"({"ok":true})";
            finish(request, g_bytes_new_static(yes.data(), yes.size()));
        }
    }

    // Read whole, on the UI thread: what a bare handler that needs the body does.
    static std::string read_body(WebKitURISchemeRequest* request) {
        std::string body;
        trellis::glib::GObjectPtr<GInputStream> stream{webkit_uri_scheme_request_get_http_body(request)};
        if (!stream) {
            return body;
        }
        std::array<char, 64 * 1024> chunk;
        for (;;) {
            const auto read = g_input_stream_read(stream.get(), chunk.data(), chunk.size(), nullptr, nullptr);
            if (read <= 0) {
                return body;
            }
            body.append(chunk.data(), static_cast<std::size_t>(read));
        }
    }

    static void finish(WebKitURISchemeRequest* request, GBytes* bytes) {
        const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
        trellis::glib::GObjectPtr<GInputStream> stream{g_memory_input_stream_new_from_bytes(bytes)};
        g_bytes_unref(bytes);
        trellis::glib::GObjectPtr<WebKitURISchemeResponse> response{
            webkit_uri_scheme_response_new(stream.get(), size)};
        webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        auto* request_headers = webkit_uri_scheme_request_get_http_headers(request);
        if (const char* origin = request_headers == nullptr
                                     ? nullptr
                                     : soup_message_headers_get_one(request_headers, "Origin")) {
            soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
        }
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    static gboolean answer_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer) {
        auto* answer = jsc_value_new_boolean(jsc_value_get_context(value), TRUE);
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        return TRUE;
    }

    TransportLog& m_log;
    bool m_registered = false;
    std::string m_answer;
};

double largest(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv) {
    trellis::testing::LocalHttpServer server{BRIDGE_BENCH_PAGE_DIR};
    trellis::glib::ExitSignalWatch exit_signals;
    auto context = varnu::config::generated_context();
    context.frontend_source = trellis::FrontendSource::production;
    context.config.build.frontend = trellis::Url::parse(server.origin() + "/").value();

    nlohmann::json report;
    const varnu::ShellCommands commands;
    const std::string answer_value = payload_answer_value();
    TransportLog seen;
    trellis::Builder builder;
    builder.extension(std::make_unique<BareTransports>(seen)).invoke_handler([&](trellis::InvokeCall& call) {
        if (call.command() == "bench_swallow") {
            const auto& text = std::get<nlohmann::json>(call.args()).get_ref<const std::string&>();
            std::move(call).resolve(nlohmann::json(text.size() + 2)); // as JSON text, with its quotes
            return true;
        }
        if (call.command() == "bench_answer") {
            std::move(call).resolve(trellis::JsonText{answer_value});
            return true;
        }
        if (call.command() != "report") {
            return varnu::invoke_handler(commands, call);
        }
        report = std::get<nlohmann::json>(call.args());
        const auto app = call.app();
        std::move(call).resolve(nullptr);
        app.request_exit(0);
        return true;
    });
    const int exit_code = trellis::gtk::run_application(std::move(context), std::move(builder).parts(), argc,
                                                        argv, trellis::installed_executable(), exit_signals);
    if (exit_code != 0 || report.contains("failed") || !report.contains("large")) {
        std::fprintf(stderr, "bridge_bench: no result (%s)\n", report.dump().substr(0, 400).c_str());
        return 1;
    }
    const auto small_median = [&](const char* way) {
        return median(report["small"][way].get<std::vector<double>>());
    };
    const auto large_median = [&](const char* way) {
        return median(report["large"][way].get<std::vector<double>>());
    };
    const auto bridge = small_median("bridge");
    const auto scheme = small_median("scheme");
    const auto message = small_median("message");
    std::printf("small call, round trip per call (median of %zu rounds of 1000 calls)\n",
                report["small"]["bridge"].size());
    std::printf("  full bridge, meeting_window_capture_supported  %8.1f us\n", bridge);
    std::printf("  bare scheme fetch, empty handler               %8.1f us\n", scheme);
    std::printf("  bare script message with reply                 %8.1f us\n", message);
    std::printf("  bridge / bare scheme fetch     %.2f (goal <= 1.25)\n", bridge / scheme);
    std::printf("  bridge / bare script message   %.2f\n", bridge / message);

    const auto gaps = seen.longest_ping_gaps_ms();
    std::printf(
        "\n10 MB payloads, per call (median of %zu rounds of 4 calls)    bridge   bare fetch  ratio\n",
        report["large"]["bridge_argument"].size());
    const auto argument = large_median("bridge_argument");
    const auto argument_reference = large_median("scheme_argument");
    std::printf("  10 MB JSON string argument (goal ratio <= 1.3)          %8.1f ms %8.1f ms  %5.2f\n",
                argument, argument_reference, argument / argument_reference);
    const auto answer = large_median("bridge_answer");
    const auto answer_reference = large_median("scheme_answer");
    std::printf("  10 MB answer (goal ratio <= 1.1)                        %8.1f ms %8.1f ms  %5.2f\n",
                answer, answer_reference, answer / answer_reference);
    std::printf(
        "\nlongest gap of the 20 ms ping loop in the pill window (median / worst round; goal <= 50 ms)\n");
    for (const auto& [bridge_way, bare_way] :
         {std::pair{"bridge_argument", "scheme_argument"}, std::pair{"bridge_answer", "scheme_answer"}}) {
        if (!gaps.contains(bridge_way) || !gaps.contains(bare_way)) {
            std::printf("  %-16s no pings recorded\n", bridge_way);
            continue;
        }
        const auto& during_bridge = gaps.at(bridge_way);
        const auto& during_bare = gaps.at(bare_way);
        std::printf("  during %-16s %6.1f / %6.1f ms   during the bare fetch %6.1f / %6.1f ms\n", bridge_way,
                    median(during_bridge), largest(during_bridge), median(during_bare), largest(during_bare));
    }
    return 0;
}
