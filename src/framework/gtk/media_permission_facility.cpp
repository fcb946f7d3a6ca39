/*
 * Answers a web view's microphone and camera requests and its permission-state queries from
 * answers kept per site and device, and asks the user through a MediaQuestion when no answer is
 * kept. MediaPermissionFacility is the extension the host drives: initialize opens the store, each
 * created window gets its view's two signals connected, a gone page closes its questions, and an
 * exit request ends all of them. The shared MediaPermissions object holds the store and the open
 * questions. Signal handlers and question callbacks reach it only through weak pointers, so they
 * do nothing once it is gone. A new answer is stored, settles its own request, and also settles
 * any other open question that the kept answers now cover.
 */
#include "framework/gtk/media_permission_facility.hpp"

#include <algorithm>
#include <list>
#include <optional>

#include "framework/facilities/media_permissions.hpp"
#include "framework/gtk/facility_host.hpp"
#include "framework/gtk/media_question.hpp"
#include "framework/runtime/error_line.hpp"

namespace trellis::gtk {
namespace {

// Joined to the application's local data folder to locate the store; it is used only when that
// folder is known.
constexpr std::string_view answers_file_name = "media-permissions.json";

// An empty result makes decide refuse the request and makes kept report no answer.
std::string origin_of(WebKitSecurityOrigin* origin) {
    const glib::GCharPtr text{webkit_security_origin_to_string(origin)};
    return text ? std::string{text.get()} : std::string{};
}

// The site the user is asked about: the page's, as the engine writes an origin.
std::string page_origin(WebKitWebView* view) {
    // A view with no URI yet has no site to ask about; the empty origin leads decide to refuse.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) {
        return {};
    }
    // The origin is released at the end of this scope, after origin_of has copied its text into a
    // std::string.
    const std::unique_ptr<WebKitSecurityOrigin, glib::Releaser<webkit_security_origin_unref>> origin{
        webkit_security_origin_new_for_uri(uri)};
    return origin_of(origin.get());
}

// A request can ask for both devices at once, giving microphone then camera. It may also ask for
// neither, and decide refuses an empty list.
std::vector<MediaDevice> devices_asked(WebKitUserMediaPermissionRequest* request) {
    std::vector<MediaDevice> devices;
    if (webkit_user_media_permission_is_for_audio_device(request)) {
        devices.push_back(MediaDevice::microphone);
    }
    if (webkit_user_media_permission_is_for_video_device(request)) {
        devices.push_back(MediaDevice::camera);
    }
    return devices;
}

// The questions open now and the answers kept; shared with the webviews' signal handlers, which may
// outlive the facility.
class MediaPermissions final : public std::enable_shared_from_this<MediaPermissions> {
public:
    explicit MediaPermissions(FacilityHost& host) : m_host{host} {}

    // Without a local data folder m_store stays empty, so kept never finds an answer and every
    // request is put to the user.
    void open_store(const AppHandle& app) {
        const auto folder = app.app_local_data_dir();
        if (!folder) {
            write_error_line("[varnu] answers to the pages' requests for a microphone or camera will not be "
                             "kept: " +
                             folder.error());
            return;
        }
        m_store = MediaPermissionStore::open(*folder / answers_file_name);
    }

    // Each connection gets its own Watch with a weak pointer to this object and the window label.
    // GLib frees it through forget_watch when the handler is disconnected or the view is
    // finalized. This object must be owned by a shared_ptr, or weak_from_this is empty and every
    // handler finds nothing.
    void watch(const std::string& label, WebKitWebView* view) {
        const auto connect = [&](const char* signal, GCallback handler) {
            g_signal_connect_data(view, signal, handler, new Watch{weak_from_this(), label}, forget_watch,
                                  GConnectFlags{});
        };
        connect("permission-request", G_CALLBACK(on_permission_request));
        connect("query-permission-state", G_CALLBACK(on_query_permission_state));
    }

    // Questions of a page that has gone are taken off the screen; their requests are refused.
    void close_questions_of(std::string_view label) {
        m_questions.remove_if([&](const auto& question) { return question->window_label() == label; });
    }

    // The flag is set before clearing, so a request arriving later is refused at once instead of
    // opening a new question. Clearing destroys every open question.
    void end() {
        m_ending = true;
        m_questions.clear();
    }

private:
    // Data of one signal connection. The weak pointer lets a handler find that the permissions are
    // gone instead of reaching a destroyed object.
    struct Watch {
        std::weak_ptr<MediaPermissions> permissions;
        std::string label;
    };

    static void forget_watch(gpointer watch, GClosure*) { delete static_cast<Watch*>(watch); }

    // Returns FALSE for other kinds of permission request, and once the permissions are gone, so
    // other handlers and the engine's default run. TRUE tells the engine that decide has taken
    // this request up, answering it now or later.
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer watch) {
        if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
            return FALSE;
        }
        const auto& [weak, label] = *static_cast<Watch*>(watch);
        if (const auto self = weak.lock()) {
            self->decide(label, view, WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
            return TRUE;
        }
        return FALSE;
    }

    // Reports what a page's permission query sees: granted or denied from a kept answer, and
    // prompt when none is kept (no store, empty origin or never answered). Other names, or gone
    // permissions, return FALSE. The origin here comes from the query itself, not from the view's
    // URI as in decide.
    static gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query,
                                              gpointer watch) {
        const std::string_view name = webkit_permission_state_query_get_name(query);
        const auto self = static_cast<Watch*>(watch)->permissions.lock();
        if (!self || (name != "microphone" && name != "camera")) {
            return FALSE;
        }
        const auto device = name == "microphone" ? MediaDevice::microphone : MediaDevice::camera;
        const auto answer =
            self->kept(origin_of(webkit_permission_state_query_get_security_origin(query)), device);
        webkit_permission_state_query_finish(query, !answer ? WEBKIT_PERMISSION_STATE_PROMPT
                                                    : *answer == MediaAnswer::allow
                                                        ? WEBKIT_PERMISSION_STATE_GRANTED
                                                        : WEBKIT_PERMISSION_STATE_DENIED);
        return TRUE;
    }

    // An empty origin is never looked up and gives no answer.
    std::optional<MediaAnswer> kept(std::string_view origin, MediaDevice device) const {
        return m_store && !origin.empty() ? m_store->answer(origin, device) : std::nullopt;
    }

    // The answer kept for every device asked for, or none when one of them has none yet. One blocked
    // device blocks the whole request.
    std::optional<MediaAnswer> kept(const MediaRequest& request) const {
        // Starts from allow, so the result stays allow only when every device is allowed. For
        // example, microphone allow with camera block gives block, while microphone allow with
        // camera unknown gives none, and the user is asked.
        auto answer = std::optional{MediaAnswer::allow};
        for (const auto device : request.devices()) {
            const auto device_answer = kept(request.origin(), device);
            if (!device_answer) {
                return std::nullopt;
            }
            if (*device_answer == MediaAnswer::block) {
                answer = MediaAnswer::block;
            }
        }
        return answer;
    }

    // Only answers the engine; storing is done separately by remember.
    static void settle(const MediaRequest& request, MediaAnswer answer) {
        answer == MediaAnswer::allow ? request.allow() : request.refuse();
    }

    // The request object holds its own reference to the engine's request, so it can wait in an
    // open question after this signal emission returns.
    void decide(const std::string& label, WebKitWebView* view, WebKitUserMediaPermissionRequest* asked) {
        MediaRequest request{glib::add_ref(WEBKIT_PERMISSION_REQUEST(asked)), page_origin(view),
                             devices_asked(asked)};
        // The request is refused without asking when shutdown has begun, it names no device, the
        // page has no origin, or its window is unknown or destroyed.
        const auto window = m_host.app_window(label);
        if (m_ending || request.devices().empty() || request.origin().empty() || !window ||
            window->is_destroyed()) {
            request.refuse();
            return;
        }
        // A kept answer for every device settles the request without a question.
        if (const auto answer = kept(request)) {
            settle(request, *answer);
            return;
        }
        // The callback holds only a weak pointer, so an answer given after these permissions are
        // gone does nothing. The question stays listed until it is answered, its page goes, or end
        // runs.
        m_questions.push_back(std::make_unique<MediaQuestion>(
            window->native_window(), label, std::move(request),
            [weak = weak_from_this()](MediaQuestion& question, std::optional<MediaAnswer> answer) {
                if (const auto self = weak.lock()) {
                    self->answered(question, answer);
                }
            }));
    }

    // A dismissal refuses only this request and stores nothing, so the site is asked again next
    // time. Block or Allow is stored before settling, so the kept() checks below already see it.
    void answered(MediaQuestion& question, std::optional<MediaAnswer> answer) {
        const auto& request = question.request();
        if (!answer) {
            request.refuse(); // dismissed: this request only
        } else {
            remember(request, *answer);
            settle(request, *answer);
        }
        // Only the address is compared, because the erase below destroys the question that
        // `question` refers to.
        const auto* answered_question = &question;
        // Other questions that this answer settles (another window of the same site asked at once) go too.
        m_questions.remove_if([&](const auto& open) {
            if (open.get() == answered_question) {
                return true;
            }
            // Each other open question is checked against the updated store. One now covered for
            // all its devices is settled and removed; one still missing a device stays open.
            // Without a store nothing is kept, so the others always stay open.
            const auto settled = kept(open->request());
            if (settled) {
                settle(open->request(), *settled);
            }
            return settled.has_value();
        });
    }

    // A failed write is only logged; the caller still settles the request with the answer.
    void remember(const MediaRequest& request, MediaAnswer answer) {
        if (!m_store) {
            return;
        }
        if (auto kept = m_store->remember(request.origin(), request.devices(), answer); !kept) {
            write_error_line("[varnu] the answer for " + request.origin() +
                             " is kept only until the exit: " + kept.error());
        }
    }

    FacilityHost& m_host;
    // Empty when no data folder was found; then no answer is ever looked up or stored.
    std::optional<MediaPermissionStore> m_store;
    // Owns each open question; erasing one destroys its dialog.
    std::list<std::unique_ptr<MediaQuestion>> m_questions;
    // Once set it is never cleared, so every later request is refused.
    bool m_ending = false;
};

class MediaPermissionFacility final : public Extension {
public:
    // Created as a shared_ptr here, so weak_from_this works in watch and decide.
    explicit MediaPermissionFacility(FacilityHost& host)
        : m_host{host}, m_permissions{std::make_shared<MediaPermissions>(host)} {}

    std::string_view name() const override { return "media-permissions"; }

    // Settings are ignored, and a missing data folder is only logged, so initialization always
    // succeeds.
    std::expected<void, std::string> initialize(const AppHandle& app, const nlohmann::json&) override {
        m_permissions->open_store(app);
        return {};
    }

    // Only windows the host knows as app windows are watched. The label passed on is the one
    // close_questions_of later matches.
    void on_window_created(const AppHandle&, Window& window) override {
        if (const auto created = m_host.app_window(window.label())) {
            m_permissions->watch(created->label(), created->web_view());
        }
    }

    void on_page_gone(std::string_view label) override { m_permissions->close_questions_of(label); }

    // The questions hold nothing that an exit must wait for: they go with it.
    void on_exit_requested() override { m_permissions->end(); }

private:
    FacilityHost& m_host;
    std::shared_ptr<MediaPermissions> m_permissions;
};

} // namespace

std::unique_ptr<Extension> make_media_permission_facility(FacilityHost& host) {
    return std::make_unique<MediaPermissionFacility>(host);
}

} // namespace trellis::gtk
