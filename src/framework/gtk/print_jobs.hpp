#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/glib/gobject_ptr.hpp"
#include "framework/gtk/app_window.hpp"
#include "framework/runtime/invoke_call.hpp"

namespace trellis::gtk {

// One print, from its dialog to its end. The engine prints from the webview's page, which ends with the
// webview: the job holds the webview until the print has ended, out of its window once that closes.
class PrintJob {
public:
    PrintJob(glib::GObjectPtr<WebKitPrintOperation> operation, WebKitWebView* web_view, InvokeCall call);
    // A job given up before its end answers its call with an error.
    ~PrintJob();

    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    bool has_ended() const { return !m_call.pending(); }
    bool prints(const WebKitWebView* web_view) const { return m_web_view.get() == web_view; }
    // The dialog has closed: a cancelled print ends here, one the user started runs on.
    void dialog_closed(WebKitPrintOperationResponse response);
    // Takes the webview out of its window, which is closing, so that the page lives on until the job ends.
    void leave_window();

private:
    void end(const std::string& failure);

    static void on_failed(WebKitPrintOperation*, GError* error, gpointer self);
    static void on_finished(WebKitPrintOperation*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType,
                                     gpointer);

    glib::GObjectPtr<WebKitPrintOperation> m_operation;
    glib::GObjectPtr<WebKitWebView> m_web_view;
    InvokeCall m_call;
    std::string m_failure; // the engine's reason, when it reports one before the end
};

// The prints of the application's webviews, from the dialog to the end of the job. UI thread only.
class PrintJobs {
public:
    // Runs the print dialog of `window` (a loop of its own, until the dialog closes) and answers `call` once
    // the print has ended: null when cancelled or printed whole, the reason when it could not be printed.
    void print(const AppWindow& window, InvokeCall call);

    // `window` is closing: its dialogs are cancelled as the user's cancel does, its running prints go on.
    void release_window(const AppWindow& window);

    // The application has begun to end: dialogs open now or later are cancelled.
    void end_dialogs();

    // Runs the main context until the running prints have ended, for `bound` at most; those still running
    // then are given up, answered with an error.
    void finish(std::chrono::milliseconds bound);

private:
    void forget_ended();

    bool m_ending = false;
    std::vector<GtkWindow*> m_dialog_parents; // of the dialogs open now
    std::vector<std::shared_ptr<PrintJob>> m_jobs;
};

} // namespace trellis::gtk
