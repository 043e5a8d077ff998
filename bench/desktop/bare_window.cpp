// The yardstick of the app's start: a bare WebKitGTK window of the app's size, drawing as the
// app's window does (without accelerated compositing), showing one page from a scheme of its own,
// which reports (to the file named by its argument) the wall-clock time of its first frame, and
// the steps the app's shell reports too: the window made and the page's load event.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bare</title></head>"
    "<body><h1>Bare</h1><script>const report = (line) => "
    "window.webkit.messageHandlers.report.postMessage(line);"
    "requestAnimationFrame(() => setTimeout(() => report('screen bare ' + Date.now()), 0));"
    "window.addEventListener('load', () => report('step page ' + Date.now()), { once: true });"
    "</script></body></html>";

std::string report_file;

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
    g_object_unref(stream);
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::ofstream(report_file, std::ios::app) << (text ? text : "") << "\n";
    g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    report_file = argv[1];
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "report");
    g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    // Drawn as the app's window draws, without accelerated compositing.
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
    gtk_widget_show_all(window);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::ofstream(report_file, std::ios::app) << "step window " << now.count() << "\n";
    gtk_main();
    return 0;
}
