/*
 * Puts one media request to the user as a GTK message dialog with Block and Allow buttons and
 * passes the result to the Answered callback. The constructor builds, titles and presents the
 * dialog and starts a hold that keeps both buttons insensitive for answer_hold_ms. Every focus-in
 * restarts the hold, and a GLib timeout ends it. A response maps Accept to allow, Reject to block,
 * and anything else to no answer. The destructor stops the timer, disconnects this object's
 * handlers and destroys the dialog, so no signal or timeout reaches a destroyed question.
 */
#include "framework/gtk/media_question.hpp"

#include <algorithm>
#include <utility>

namespace trellis::gtk {
namespace {

// As long as a user typing into the page takes to notice the question, no longer than one waits for it.
constexpr guint answer_hold_ms = 1000;

} // namespace

// Walks a fixed order rather than the request's, so both devices read "microphone and camera". An
// absent device adds nothing, and an empty list gives an empty string.
std::string devices_wanted(const std::vector<MediaDevice>& devices) {
    std::string wanted;
    for (const auto device : {MediaDevice::microphone, MediaDevice::camera}) {
        if (std::ranges::find(devices, device) != devices.end()) {
            wanted += (wanted.empty() ? "" : " and ") + std::string{device_name(device)};
        }
    }
    return wanted;
}

MediaQuestion::MediaQuestion(GtkWindow* asking_window, std::string window_label, MediaRequest request,
                             Answered answered)
    : m_window_label{std::move(window_label)}, m_request{std::move(request)}, m_answered{
                                                                                  std::move(answered)} {
    // The origin and devices are passed as printf arguments, not as the format, so a % in the
    // origin is printed as it is.
    auto* dialog = gtk_message_dialog_new(
        asking_window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
        "Allow %s to use your %s?", m_request.origin().c_str(), devices_wanted(m_request.devices()).c_str());
    // This reference keeps m_dialog valid until the destructor destroys the widget.
    m_dialog = glib::add_ref(dialog);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "Your answer is kept for this site.");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Block", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT,
                           nullptr);
    // With no asking window the dialog has no parent and keeps its own title.
    if (asking_window != nullptr) {
        gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(asking_window));
    }
    gtk_window_set_role(GTK_WINDOW(dialog), "media-permission");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    // The asking window may be one kept above the others (the pill): the question must not hide behind it.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Both handlers receive this raw pointer. The destructor disconnects them by that same pointer
    // before destroying the dialog.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), this);
    g_signal_connect(dialog, "focus-in-event", G_CALLBACK(on_focus_in), this);
    // The hold starts before the dialog is presented, so the buttons are never live before the
    // first delay.
    hold_answers();
    gtk_window_present(GTK_WINDOW(dialog));
}

MediaQuestion::~MediaQuestion() {
    stop_holding();
    g_signal_handlers_disconnect_by_data(m_dialog.get(), this);
    gtk_widget_destroy(m_dialog.get());
}

// Any running timer is removed first, so at most one timeout ever holds a pointer to this
// question.
void MediaQuestion::hold_answers() {
    stop_holding();
    for (const auto response : {GTK_RESPONSE_REJECT, GTK_RESPONSE_ACCEPT}) {
        gtk_dialog_set_response_sensitive(GTK_DIALOG(m_dialog.get()), response, FALSE);
    }
    m_release_source = g_timeout_add(answer_hold_ms, on_held_long_enough, this);
}

void MediaQuestion::stop_holding() {
    if (m_release_source != 0) {
        g_source_remove(std::exchange(m_release_source, 0));
    }
}

gboolean MediaQuestion::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<MediaQuestion*>(self)->hold_answers();
    return FALSE;
}

// Zeroed before returning G_SOURCE_REMOVE, so stop_holding later does not remove a source GLib is
// already dropping.
gboolean MediaQuestion::on_held_long_enough(gpointer self) {
    auto& question = *static_cast<MediaQuestion*>(self);
    question.m_release_source = 0;
    for (const auto response : {GTK_RESPONSE_REJECT, GTK_RESPONSE_ACCEPT}) {
        gtk_dialog_set_response_sensitive(GTK_DIALOG(question.m_dialog.get()), response, TRUE);
    }
    return G_SOURCE_REMOVE;
}

void MediaQuestion::on_response(GtkDialog*, gint response, gpointer self) {
    auto& question = *static_cast<MediaQuestion*>(self);
    // Any response other than Accept or Reject, such as closing the dialog, leaves the answer
    // empty, meaning dismissed.
    std::optional<MediaAnswer> answer;
    if (response == GTK_RESPONSE_ACCEPT) {
        answer = MediaAnswer::allow;
    } else if (response == GTK_RESPONSE_REJECT) {
        answer = MediaAnswer::block;
    }
    // A copy: the question may be destroyed inside the call, and its callback with it.
    const auto answered = question.m_answered;
    answered(question, answer);
}

} // namespace trellis::gtk
