#include "framework/gtk/print_jobs.hpp"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "framework/glib/main_thread.hpp"
#include "framework/runtime/error_line.hpp"

namespace trellis::gtk {
namespace {

// How many windows `window` stands on through its transient-for chain up to `parent`; 0 when not on it.
int depth_on(GtkWindow* window, GtkWindow* parent) {
    int depth = 1;
    for (auto* below = gtk_window_get_transient_for(window); below != nullptr;
         below = gtk_window_get_transient_for(below), ++depth) {
        if (below == parent) {
            return depth;
        }
    }
    return 0;
}

// Cancels the dialogs on `parent`, and a dialog's own question (replace the file?) before the dialog: the
// question's loop runs inside the dialog's, which cannot end before it.
void cancel_dialogs_of(GtkWindow* parent) {
    // Held: answering one may end another.
    std::vector<std::pair<int, glib::GObjectPtr<GtkDialog>>> dialogs;
    const glib::GListPtr toplevels{gtk_window_list_toplevels()};
    for (auto* item = toplevels.get(); item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (const int depth = depth_on(window, parent); depth > 0 && GTK_IS_DIALOG(window)) {
            dialogs.emplace_back(depth, glib::add_ref(GTK_DIALOG(window)));
        }
    }
    std::ranges::sort(dialogs, std::ranges::greater{}, [](const auto& dialog) { return dialog.first; });
    for (const auto& [depth, dialog] : dialogs) {
        gtk_dialog_response(dialog.get(), GTK_RESPONSE_CANCEL);
    }
}

} // namespace

PrintJob::PrintJob(glib::GObjectPtr<WebKitPrintOperation> operation, WebKitWebView* web_view, InvokeCall call)
    : m_operation{std::move(operation)}, m_web_view{glib::add_ref(web_view)}, m_call{std::move(call)} {
    g_signal_connect(m_operation.get(), "failed", G_CALLBACK(on_failed), this);
    g_signal_connect(m_operation.get(), "finished", G_CALLBACK(on_finished), this);
    g_signal_connect(m_web_view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

PrintJob::~PrintJob() {
    if (!has_ended()) {
        write_error_line("[trellis] a print was cut short by the exit");
        end("the print was cut short by the application's exit");
    }
}

void PrintJob::dialog_closed(WebKitPrintOperationResponse response) {
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL && !has_ended()) {
        end({});
    }
}

void PrintJob::leave_window() {
    auto* view = GTK_WIDGET(m_web_view.get());
    if (has_ended() || gtk_widget_get_parent(view) == nullptr) {
        return;
    }
    gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(view)), view);
    // The navigation guard went with the window: the page left alone goes nowhere.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
}

void PrintJob::end(const std::string& failure) {
    g_signal_handlers_disconnect_by_data(m_operation.get(), this);
    g_signal_handlers_disconnect_by_data(m_web_view.get(), this);
    if (failure.empty()) {
        std::move(m_call).resolve(nullptr);
    } else {
        std::move(m_call).reject(failure);
    }
    // Let go from the loop: this may run inside the engine's own callbacks, and the last reference to the
    // webview closes its page.
    glib::post_to_main_loop([operation = std::move(m_operation), web_view = std::move(m_web_view)] {});
}

void PrintJob::on_failed(WebKitPrintOperation*, GError* error, gpointer self) {
    static_cast<PrintJob*>(self)->m_failure = std::string{"the print failed: "} + error->message;
}

void PrintJob::on_finished(WebKitPrintOperation*, gpointer self) {
    auto& job = *static_cast<PrintJob*>(self);
    job.end(job.m_failure);
}

void PrintJob::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<PrintJob*>(self)->end("the print failed: the page's process ended");
}

gboolean PrintJob::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void PrintJobs::print(const AppWindow& window, InvokeCall call) {
    forget_ended();
    if (m_ending) {
        std::move(call).resolve(nullptr); // cancelled by the exit before its dialog opened
        return;
    }
    auto operation = glib::adopt(webkit_print_operation_new(window.web_view()));
    // Shared with the list: another print or a close may change the list while the dialog runs.
    const auto job =
        std::make_shared<PrintJob>(glib::add_ref(operation.get()), window.web_view(), std::move(call));
    m_jobs.push_back(job);
    auto* parent = window.native_window();
    m_dialog_parents.push_back(parent);
    const auto response = webkit_print_operation_run_dialog(operation.get(), parent);
    m_dialog_parents.erase(std::ranges::find(m_dialog_parents, parent));
    job->dialog_closed(response);
}

void PrintJobs::release_window(const AppWindow& window) {
    cancel_dialogs_of(window.native_window());
    for (const auto& job : m_jobs) {
        if (job->prints(window.web_view())) {
            job->leave_window();
        }
    }
}

void PrintJobs::end_dialogs() {
    m_ending = true;
    for (auto* parent : m_dialog_parents) {
        cancel_dialogs_of(parent);
    }
}

void PrintJobs::finish(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    forget_ended();
    while (!m_jobs.empty() && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        }
        forget_ended();
    }
    m_jobs.clear();
}

void PrintJobs::forget_ended() {
    std::erase_if(m_jobs, [](const auto& job) { return job->has_ended(); });
}

} // namespace trellis::gtk
