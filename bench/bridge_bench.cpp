// The bridge's round trip beside the transport it rests on. Run inside scripts/desktop-session:
//     scripts/desktop-session build/bench/bridge_bench
// A page times, per call, `meeting_window_capture_supported` through the full bridge (origin check, routing,
// dispatcher, answer), the same custom-scheme fetch answered by an empty handler, and a bare script message
// with reply. Goal: the full bridge at most 1.25 times the bare scheme fetch.

#include <algorithm>
#include <cstdio>
#include <optional>

#include <webkit2/webkit2.h>

#include "config/generated_context.hpp"
#include "framework/application_context.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/app_window.hpp"
#include "framework/gtk/bridge_exchange.hpp"
#include "integration/local_http_server.hpp"
#include "lib/invoke_handler.hpp"

namespace {

// An answer with nothing behind it: the bare transport.
void answer_empty(WebKitURISchemeRequest* request, gpointer) {
    auto* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Origin");
    trellis::gtk::finish_request(request, 200, R"({"ok":true})",
                                 origin == nullptr ? std::nullopt : std::optional<std::string>{origin});
}

gboolean answer_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer) {
    auto* answer = jsc_value_new_boolean(jsc_value_get_context(value), TRUE);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

// Adds the two bare transports to the window's webview before its page loads.
class BareTransports final : public trellis::Extension {
public:
    std::string_view name() const override { return "bench-transports"; }
    void on_window_created(const trellis::AppHandle&, trellis::Window& window) override {
        auto* view = static_cast<trellis::gtk::AppWindow&>(window).web_view();
        auto* context = webkit_web_view_get_context(view);
        webkit_web_context_register_uri_scheme(context, "trellis-bench", answer_empty, nullptr, nullptr);
        auto* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "trellis-bench");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "trellis-bench");
        auto* content = webkit_web_view_get_user_content_manager(view);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(answer_message),
                         nullptr);
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    trellis::testing::LocalHttpServer server{BRIDGE_BENCH_PAGE_DIR};
    auto context = varnu::config::generated_context();
    context.frontend_source = trellis::FrontendSource::production;
    context.config.build.frontend = trellis::Url::parse(server.origin() + "/").value();
    auto main_window = context.config.app.windows.front();
    main_window.url = trellis::FrontendPath{"/index.html"};
    context.config.app.windows = {main_window};

    nlohmann::json report;
    const varnu::ShellCommands commands;
    const int exit_code = trellis::Builder{}
                              .extension(std::make_unique<BareTransports>())
                              .invoke_handler([&](trellis::InvokeCall& call) {
                                  if (call.command() != "report") {
                                      return varnu::invoke_handler(commands, call);
                                  }
                                  report = std::get<nlohmann::json>(call.args());
                                  const auto app = call.app();
                                  std::move(call).resolve(nullptr);
                                  app.request_exit(0);
                                  return true;
                              })
                              .run(std::move(context), argc, argv);
    if (exit_code != 0 || report.contains("failed") || !report.contains("bridge")) {
        std::fprintf(stderr, "bridge_bench: no result (%s)\n", report.dump().c_str());
        return 1;
    }
    const auto bridge = median(report["bridge"].get<std::vector<double>>());
    const auto scheme = median(report["scheme"].get<std::vector<double>>());
    const auto message = median(report["message"].get<std::vector<double>>());
    std::printf("round trip per call (median of %zu rounds of 1000 calls)\n", report["bridge"].size());
    std::printf("  full bridge, meeting_window_capture_supported  %8.1f us\n", bridge);
    std::printf("  bare scheme fetch, empty handler               %8.1f us\n", scheme);
    std::printf("  bare script message with reply                 %8.1f us\n", message);
    std::printf("bridge / bare scheme fetch     %.2f (goal <= 1.25)\n", bridge / scheme);
    std::printf("bridge / bare script message   %.2f\n", bridge / message);
    return 0;
}
