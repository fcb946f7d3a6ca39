#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/facilities/media_permissions.hpp"
#include "framework/glib/gobject_ptr.hpp"

namespace trellis::gtk {

// A page's request for its microphone or camera, held until it is answered. One never answered is refused
// when it is let go, as the engine refuses a request nobody takes up.
class MediaRequest {
public:
    MediaRequest(glib::GObjectPtr<WebKitPermissionRequest> request, std::string origin,
                 std::vector<MediaDevice> devices)
        : m_request{std::move(request)}, m_origin{std::move(origin)}, m_devices{std::move(devices)} {}

    const std::string& origin() const { return m_origin; }
    const std::vector<MediaDevice>& devices() const { return m_devices; }

    void allow() const { webkit_permission_request_allow(m_request.get()); }
    void refuse() const { webkit_permission_request_deny(m_request.get()); }

private:
    glib::GObjectPtr<WebKitPermissionRequest> m_request;
    std::string m_origin;
    std::vector<MediaDevice> m_devices;
};

// The question put to the user for one request, above the asking window and every other: "Block" or
// "Allow". Escape or closing the question dismisses it (no answer). Destroying the question takes it off
// the screen; its request is refused unless it was answered. Its buttons take no input for a moment after
// it gains the keyboard, so that keys meant for the page (Return, space) answer nothing.
class MediaQuestion {
public:
    // Called once the user has answered (nothing: dismissed). The question may be destroyed inside.
    using Answered = std::function<void(MediaQuestion&, std::optional<MediaAnswer>)>;

    MediaQuestion(GtkWindow* asking_window, std::string window_label, MediaRequest request,
                  Answered answered);
    ~MediaQuestion();

    MediaQuestion(const MediaQuestion&) = delete;
    MediaQuestion& operator=(const MediaQuestion&) = delete;

    const std::string& window_label() const { return m_window_label; }
    const MediaRequest& request() const { return m_request; }

private:
    void hold_answers();
    void stop_holding();

    static void on_response(GtkDialog*, gint response, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_held_long_enough(gpointer self);

    std::string m_window_label;
    MediaRequest m_request;
    Answered m_answered;
    glib::GObjectPtr<GtkWidget> m_dialog;
    guint m_release_source = 0; // ends the hold on the answers
};

// What the question says the page wants: "microphone", "camera" or "microphone and camera".
std::string devices_wanted(const std::vector<MediaDevice>& devices);

} // namespace trellis::gtk
