// Desktop host: one window with a web view showing the web application.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct HostState {
    bool exit_after_load = false;
    int exit_code = 0;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* state = static_cast<HostState*>(data);
    if (event == WEBKIT_LOAD_FINISHED && state->exit_after_load) {
        std::puts("page loaded");
        std::fflush(stdout);
        gtk_main_quit();
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* state = static_cast<HostState*>(data);
    std::fprintf(stderr, "error while running Quillmere: cannot load %s: %s\n", uri, error->message);
    state->exit_code = 101;
    gtk_main_quit();
    return TRUE;
}

gboolean on_smoke_timeout(gpointer data) {
    auto* state = static_cast<HostState*>(data);
    std::fprintf(stderr, "error while running Quillmere: the page did not load in time\n");
    state->exit_code = 101;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "error while running Quillmere: no display to open the window on\n");
        return 101;
    }
    HostState state;
    // Start-up check used by the smoke test: quit once the page has loaded.
    const char* smoke = std::getenv("QUILLMERE_EXIT_AFTER_LOAD");
    state.exit_after_load = smoke && std::string(smoke) == "1";

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quillmere - by Orvisk");
    gtk_window_set_default_size(GTK_WINDOW(window), 1366, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &state);
    gtk_container_add(GTK_CONTAINER(window), view);

    const std::string page = std::string("file://") + QV_DIST_WEB_DIR + "/index.html";
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    if (state.exit_after_load) g_timeout_add_seconds(60, on_smoke_timeout, &state);

    gtk_main();
    return state.exit_code;
}
