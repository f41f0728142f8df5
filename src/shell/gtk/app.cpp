/*
 * Runs the application on GTK and WebKitGTK: one main loop, the configured windows with a web view
 * each, and the tray. build_app initializes GTK and has GtkApp prepare the web context; run then
 * creates the windows from inside the loop and returns the exit code once the loop ends. Page
 * messages enter through MainWindow, pass to GtkApp and on to route_message, and are answered
 * through a shared ReplySlot. WebKit and GTK callbacks receive raw pointers to these objects, so
 * handlers are disconnected before a window object goes away.
 */
#include "shell/gtk/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shell/bridge.h"
#include "shell/gtk/tray.h"
#include "shell/origin.h"

namespace shell::gtk {

namespace {

// The page script looks this name up under window.webkit.messageHandlers, and the signal detail in
// MainWindow::create repeats it. All three have to agree.
constexpr const char* message_handler = "qvHost";

// Lets a unique_ptr hold one GObject reference. It takes over the reference it is given and adds
// none, so it suits only objects whose reference the caller owns.
struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over the error and frees it, so the caller must not touch it afterwards. Null is allowed
// and gives "unknown error".
std::string error_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// A path component we are willing to create folders under.
bool safe_folder_name(std::string_view name) {
    // The two dot names are legal characters but would point at the parent or the data folder
    // itself. A slash is not in the accepted set, so the name stays a single component.
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (!(g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

// The page's reply slot: answers once; a slot dropped without an answer says so.
class ReplySlot {
public:
    // Takes its own references to the reply and the context, because a command may answer long
    // after the message callback has returned.
    ReplySlot(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    // Without this answer the page's promise would stay pending when a handler drops its respond
    // function.
    ~ReplySlot() {
        if (!answered_) webkit_script_message_reply_return_error_message(reply_, "the command gave no answer");
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;

    // The first answer wins and later ones are ignored, so a handler that responds twice does no
    // harm to the reply.
    void answer(const Response& response) {
        if (answered_) return;
        answered_ = true;
        if (response.ok) {
            // The value travels as a JavaScript string holding JSON, which the page script parses
            // again. A null value becomes the text "null" and arrives as null.
            const std::string text = response.value.dump();
            JSCValue* value = jsc_value_new_string(context_, text.c_str());
            webkit_script_message_reply_return_value(reply_, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply_, response.error.c_str());
        }
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool answered_ = false;
};

}  // namespace

class GtkApp;

// One top-level window and its web view. widget_ is null before create() and again after GTK has
// destroyed the window, while the object itself stays in GtkApp's list; methods that use the
// widget therefore test it first.
class MainWindow : public Window {
public:
    MainWindow(GtkApp& app, const package::WindowConfig& config) : app_(app), label_(config.label) {}
    // Disconnecting comes before gtk_widget_destroy, which would otherwise emit "destroy" and call
    // back into this half-destroyed object and the application. A window the user already closed
    // has no widget and needs nothing.
    ~MainWindow() override {
        if (!widget_) return;
        // No handler of this window may run once it is gone.
        if (view_) {
            g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
            g_signal_handlers_disconnect_by_data(view_, this);
        }
        g_signal_handlers_disconnect_by_data(widget_, this);
        gtk_widget_destroy(widget_);
    }

    const std::string& label() const override { return label_; }
    void show() override {
        if (widget_) gtk_widget_show(widget_);
    }
    void focus() override {
        if (widget_) gtk_window_present(GTK_WINDOW(widget_));
    }
    bool is_fullscreen() const override { return fullscreen_; }
    void set_fullscreen(bool on) override {
        // Records the request at once, so is_fullscreen() answers with the intent before the
        // window manager has acted; on_state corrects it later.
        fullscreen_ = on;
        if (!widget_) return;
        if (on)
            gtk_window_fullscreen(GTK_WINDOW(widget_));
        else
            gtk_window_unfullscreen(GTK_WINDOW(widget_));
    }

    std::optional<std::string> create(const package::WindowConfig& config, WebKitWebContext* context,
                                      const std::string& url, bool bridge, bool developer_extras);
    // True from the first committed load until the web process ends or the window closes.
    // GtkApp::emit uses it to skip views that have no page to run a script in.
    bool page_live() const { return widget_ && committed_; }
    WebKitWebView* view() const { return view_; }
    GtkWidget* widget() const { return widget_; }
    // Called once GTK is destroying the widget, after which both pointers would dangle.
    void forget_widget() {
        widget_ = nullptr;
        view_ = nullptr;
    }

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer self);
    static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    // Returning null tells WebKit that no new view is made for window.open.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
    static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_crash(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

    GtkApp& app_;
    std::string label_;
    GtkWidget* widget_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool fullscreen_ = false;
    bool committed_ = false;
};

// Owns the windows, the tray, the web context and the main loop. build() must succeed before run()
// is called, and run() empties the window list and the tray before it returns.
class GtkApp : public App {
public:
    GtkApp(Builder builder, const package::AppContext& context) : builder_(std::move(builder)), context_(context) {}
    // The tray and the windows go first, while the members they may still reach through their
    // reference to the application exist.
    ~GtkApp() override {
        tray_.reset();
        windows_.clear();
    }

    void build();
    LoopEnd run();

    // Closed windows remain in the list without a widget, so a matching label alone is not enough.
    Window* window(std::string_view label) override {
        for (auto& w : windows_)
            if (w->label() == label && w->widget()) return w.get();
        return nullptr;
    }
    // The return value says that at least one live page was handed the script, not that a listener
    // was there to receive the event.
    bool emit(std::string_view event, const nlohmann::json& payload) override {
        const std::string script = emit_script(event, payload);
        bool delivered = false;
        for (auto& w : windows_) {
            if (!w->page_live()) continue;
            webkit_web_view_evaluate_javascript(w->view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
            delivered = true;
        }
        return delivered;
    }
    void exit(int code) override {
        if (!loop_ || !g_main_loop_is_running(loop_.get())) {
            // No loop to hand the request to: end here with the same code.
            std::fflush(nullptr);
            std::exit(code);
        }
        // Set before the loop is told to quit, so that window_gone does not replace the code.
        // After exit(3), closing the last window still ends with 3.
        ending_ = true;
        exit_code_ = code;
        g_main_loop_quit(loop_.get());
    }
    // The job runs on the thread that drives the default main context, and possibly right away if
    // the caller is that thread. The heap copy belongs to GLib after release(); the last callback
    // frees it once the job is done.
    void post_to_main(std::function<void()> job) override {
        auto owned = std::make_unique<std::function<void()>>(std::move(job));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            owned.release(), [](gpointer data) {
                std::unique_ptr<std::function<void()>> job_done(static_cast<std::function<void()>*>(data));
            });
    }
    std::optional<std::string> create_tray(TrayConfig config) override {
        return Tray::create(*this, std::move(config), context_.default_window_icon_png, context_.config.identifier,
                            tray_);
    }

    // Called by the windows.
    void window_event(MainWindow& window, WindowEvent& event) {
        for (auto& handler : builder_.window_event_handlers) handler(*this, window, event);
    }
    // Relies on on_destroy having cleared the closing window's widget first; otherwise that window
    // would still count as open and the loop would not end.
    void window_gone() {
        for (auto& w : windows_)
            if (w->widget()) return;
        // The last window has closed: the loop ends with code 0.
        if (!ending_) {
            ending_ = true;
            exit_code_ = 0;
        }
        if (loop_) g_main_loop_quit(loop_.get());
    }
    // The address comes from the web view and not from the message; with no view or no address it
    // is empty. The lambda shares the slot, and when its last copy is dropped unanswered, the
    // slot's destructor sends the error.
    void page_message(MainWindow& window, std::string_view message, std::shared_ptr<ReplySlot> slot) {
        const char* uri = window.view() ? webkit_web_view_get_uri(window.view()) : nullptr;
        route_message(*this, builder_.command_handler, window, uri ? uri : "", trusted_, message,
                      [slot](Response r) { slot->answer(r); });
    }
    const std::string& trusted() const { return trusted_; }

private:
    static gboolean on_loop_start(gpointer self);
    static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
    static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer);
    static gboolean on_destination(WebKitDownload* download, gchar* suggested, gpointer);

    Builder builder_;
    package::AppContext context_;
    std::string embedded_;  // the embedded origin
    std::string trusted_;   // the origin whose pages may call commands
    std::string start_url_;
    GPtr<WebKitWebContext> web_context_;
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop_{nullptr, g_main_loop_unref};
    // Declared after the web context, so members are destroyed in an order that lets the windows
    // go before the context they use.
    std::vector<std::unique_ptr<MainWindow>> windows_;
    std::unique_ptr<Tray> tray_;
    // Written by on_loop_start, which can only quit the loop, and turned into the result by run().
    std::optional<std::string> setup_failure_;
    bool ending_ = false;
    int exit_code_ = 0;
};

// ---- Window ------------------------------------------------------------------------

std::optional<std::string> MainWindow::create(const package::WindowConfig& config, WebKitWebContext* context,
                                              const std::string& url, bool bridge, bool developer_extras) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return std::string("cannot create the window ") + config.label;
    // Stored before anything else can fail, so the destructor also cleans up a window whose web
    // view could not be made.
    widget_ = window;
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

    GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // Without the bridge neither the script nor the message handler is installed, and the page has
    // no channel to the host.
    if (bridge) {
        const std::string source(bridge_script());
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
        webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), message_handler,
                                                                               nullptr);
        g_signal_connect(content.get(), "script-message-with-reply-received::qvHost", G_CALLBACK(on_message), this);
    }
    GPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), developer_extras);
    // Only makes the capture interface available; whether a request succeeds is decided in
    // on_permission.
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);

    // The context and the content manager can be set only at construction. The view takes its own
    // references, so the local pointers may release theirs at the end of this function.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content.get(), "settings", settings.get(), nullptr));
    if (!view) return std::string("cannot create the web view of ") + config.label;
    view_ = view;
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_crash), this);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), this);

    // Loading starts after the signals are connected, so that the first navigation already passes
    // on_policy and its commit reaches on_load.
    webkit_web_view_load_uri(view, url.c_str());
    if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    return std::nullopt;
}

// TRUE keeps the window open. FALSE lets GTK destroy it, which leads to on_destroy.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    WindowEvent event{WindowEvent::Kind::close_requested};
    window->app_.window_event(*window, event);
    return event.prevent_close ? TRUE : FALSE;
}

// The widget must be forgotten before window_gone looks for windows that are still open.
void MainWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->forget_widget();
    window->app_.window_gone();
}

gboolean MainWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    // The window manager applies full screen later; its report resyncs the intent.
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
        static_cast<MainWindow*>(self)->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // FALSE passes the event on to GTK's other handlers.
    return FALSE;
}

// Returning TRUE tells WebKit that the reply is taken care of, even if it comes later. The slot is
// made first, so each way out of here ends in an answer.
gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        slot->answer({false, nullptr, "invalid message from the page"});
        return TRUE;
    }
    // The text is allocated for the caller, hence the copy into a std::string and the g_free.
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    window->app_.page_message(*window, message, std::move(slot));
    return TRUE;
}

// Decides navigations of the view and requests for new windows. Response decisions must return
// before the cast below, since they are not navigation decisions.
gboolean MainWindow::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
    auto* window = static_cast<MainWindow*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Never a second web view: web addresses and mail/phone links go to the system.
        if (opens_externally(target) && window->widget_)
            gtk_show_uri_on_window(GTK_WINDOW(window->widget_), target.c_str(), GDK_CURRENT_TIME, nullptr);
        // The request is dropped whether or not the system took the address, so the current page
        // stays where it is.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // `trusted` is the development server's origin in a development build with a URL, and the
    // embedded origin otherwise, so the same rule serves both.
    if (navigation_allowed(target, window->app_.trusted()))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Grants depend on the origin of the view's current address; a view without one gets nothing.
// Request kinds not named here, such as location or notifications, keep allow at false and are
// denied.
gboolean MainWindow::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    const bool own = uri && same_origin(uri, window->app_.trusted());
    bool allow = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        // The camera, for scanning QR codes; no microphone, no screen.
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // A request for camera and microphone together is denied as a whole, because it is also
        // for an audio device.
        allow = own && webkit_user_media_permission_is_for_video_device(media) &&
                !webkit_user_media_permission_is_for_audio_device(media) &&
                !webkit_user_media_permission_is_for_display_device(media);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        // This kind of request comes from listing the media devices, which a page needs in order
        // to choose a camera.
        allow = own;
    }
    if (allow)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// Once the load is committed the new document is in place, so scripts can reach it. Later
// navigations leave the flag set.
void MainWindow::on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow*>(self)->committed_ = true;
}

// Events are withheld from the view until another load commits.
void MainWindow::on_crash(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<MainWindow*>(self)->committed_ = false;
}

// ---- Application -------------------------------------------------------------------

void GtkApp::build() {
    // Faults here are thrown as BuildError, before any window exists. The windows themselves wait
    // for on_loop_start.
    const auto& config = context_.config;
    // The identifier is appended to the user's data and cache directories below, so it has to be
    // checked before those paths are built.
    if (!safe_folder_name(config.identifier))
        throw BuildError("the application identifier '" + config.identifier + "' cannot name a data folder");
    if (config.windows.empty()) throw BuildError("the configuration lists no window");

    embedded_ = std::string(package::embedded_origin());
    auto origin = parse_origin(embedded_);
    if (!origin) throw BuildError("the embedded origin '" + embedded_ + "' is not an origin");
    // Both conditions are needed: a development build without a URL falls back to the embedded
    // pages.
    if (config.build.dev_build && !config.build.dev_url.empty()) {
        trusted_ = config.build.dev_origin;
        start_url_ = config.build.dev_url;
    } else {
        trusted_ = embedded_;
        // The first window's url is used for all windows, since start_url_ is shared.
        start_url_ = embedded_ + "/" + config.windows.front().url;
    }

    // The page's storage lives under the identifier only, so it survives updates.
    const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + config.identifier;
    const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + config.identifier;
    GPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    if (!data) throw BuildError("cannot create the web view's data manager");
    // The context keeps its own reference to the data manager, so the local one may be released
    // when build() returns.
    web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    if (!web_context_) throw BuildError("cannot create the web context");
    const std::string cookies = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(web_context_.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    // Registered before any window exists, so the first load of an embedded page finds its
    // handler. The raw `this` requires the application to outlive the requests of this context.
    webkit_web_context_register_uri_scheme(web_context_.get(), origin->scheme.c_str(), on_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    // A custom scheme has no standing of its own in WebKit. Marked secure, its pages count as a
    // secure context, which camera capture demands; marked CORS-enabled, it can take part in
    // cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, origin->scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, origin->scheme.c_str());
    g_signal_connect(web_context_.get(), "download-started", G_CALLBACK(on_download), this);

    // The default window icon; the tray's icon is a copy of it.
    const auto& png = context_.default_window_icon_png;
    GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    // The write must be followed by a successful close before the image is complete. With no data
    // or a failed write the close is skipped here, and the other branch does it, because the
    // loader has to be closed before its last reference goes. A missing icon is only reported.
    if (!png.empty() && gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error) &&
        gdk_pixbuf_loader_close(loader.get(), &error)) {
        gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    } else {
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        std::fprintf(stderr, "the default window icon is missing: %s\n", error_text(error).c_str());
    }

    loop_.reset(g_main_loop_new(nullptr, FALSE));
}

// Runs once as the first work of the loop. Because the loop is already running, a setup hook that
// calls exit() gets an orderly end instead of std::exit.
gboolean GtkApp::on_loop_start(gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    const auto& config = app->context_.config;
    for (const auto& window_config : config.windows) {
        auto window = std::make_unique<MainWindow>(*app, window_config);
        auto failure = window->create(window_config, app->web_context_.get(), app->start_url_,
                                      config.with_global_bridge, config.build.dev_build);
        // Stored even after a failure, so that run() destroys the partly built window along with
        // the others.
        app->windows_.push_back(std::move(window));
        if (failure) {
            app->setup_failure_ = "Failed to setup app: " + *failure;
            g_main_loop_quit(app->loop_.get());
            return G_SOURCE_REMOVE;
        }
    }
    // The hook runs after all windows have been created and can find them by label. Returning a
    // text from it ends the loop.
    if (app->builder_.setup) {
        if (auto failure = app->builder_.setup(*app)) {
            app->setup_failure_ = "Failed to setup app: error encountered during setup hook: " + *failure;
            g_main_loop_quit(app->loop_.get());
        }
    }
    return G_SOURCE_REMOVE;
}

// Blocks until the loop quits, then takes down the tray and the windows while the application
// object is intact. A setup failure yields 101 and its text, whatever exit_code_ holds.
LoopEnd GtkApp::run() {
    g_idle_add_full(G_PRIORITY_HIGH, on_loop_start, this, nullptr);
    g_main_loop_run(loop_.get());
    // From here on window_gone can no longer change the exit code.
    ending_ = true;
    tray_.reset();
    windows_.clear();  // destroys the windows and their web views
    if (setup_failure_) return {101, setup_failure_};
    return {exit_code_, std::nullopt};
}

// Answers requests for the application's own scheme out of the package. The scheme alone is not
// enough: an address with another host under it is answered as not found.
void GtkApp::on_scheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !same_origin(uri, app->embedded_)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the application");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    package::Answer answer = package::answer(path && *path ? path : "/");

    const gsize size = answer.body.size();
    // Copies the body, because WebKit reads the stream after this function has returned and
    // `answer` is gone. The stream holds its own reference to the bytes.
    GBytes* bytes = g_bytes_new(answer.body.data(), size);
    GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        // WebKit takes the content type from its own property, so the header's value is set there
        // as well. Header names compare without regard to case.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The destination is asked for on the download object itself, so each new download gets the
// handler here.
void GtkApp::on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_destination), nullptr);
}

gboolean GtkApp::on_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    // Only the file name of the suggestion counts; a path in it never leaves the folder.
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // The special directory can be unset, in which case Downloads under the home directory is used
    // and, if need be, created.
    std::string dir = folder ? folder : std::string(g_get_home_dir()) + "/Downloads";
    g_mkdir_with_parents(dir.c_str(), 0700);
    char* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
    std::string name = base;
    g_free(base);
    // g_path_get_basename gives "." for an empty name and "/" for a path of slashes only; neither
    // can name a file.
    if (name.empty() || name == "." || name == ".." || name == "/") name = "download";
    std::string stem = name, ext;
    // Splits at the last dot so that the number goes before the extension: "a.tar.gz" becomes
    // "a.tar (1).gz". A leading dot does not count, so ".profile" becomes ".profile (1)".
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    std::string path = dir + "/" + name;
    // Counts up until a name is free, so an existing file is not replaced.
    for (int n = 1; g_file_test(path.c_str(), G_FILE_TEST_EXISTS); ++n)
        path = dir + "/" + stem + " (" + std::to_string(n) + ")" + ext;
    // WebKit wants the destination as a URI here. If the path cannot be converted, the download is
    // cancelled, as it has nowhere to go.
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri) {
        webkit_download_set_destination(download, uri);
        g_free(uri);
    } else {
        webkit_download_cancel(download);
    }
    // TRUE says the destination has been dealt with, so WebKit does not choose one itself.
    return TRUE;
}

// ---- Handle ------------------------------------------------------------------------

AppHandle::AppHandle(Builder builder, const package::AppContext& context)
    : app_(std::make_unique<GtkApp>(std::move(builder), context)) {
    // An exception from build() leaves this constructor, and app_, already constructed, is
    // released on the way out.
    app_->build();
}

// Defined here because deleting the application needs the complete GtkApp type, which exists only
// in this source file.
AppHandle::~AppHandle() = default;

LoopEnd AppHandle::run() { return app_->run(); }

// GTK has to be initialized before any window or icon is touched, so the display is checked first.
// Failures here and in build() reach the caller as BuildError.
std::unique_ptr<AppHandle> build_app(Builder builder, const package::AppContext& context) {
    if (!gtk_init_check(nullptr, nullptr)) throw BuildError("failed to initialize GTK: cannot open a display");
    return std::make_unique<AppHandle>(std::move(builder), context);
}

}  // namespace shell::gtk
