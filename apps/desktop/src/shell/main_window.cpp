// The main window: the web view of the embedded UI with its schemes, its bridge and its
// navigation filter, the close logic and the saved window state.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "bridge/page_message.hpp"
#include "config/app_config.hpp"
#include "config/ui_files.hpp"
#include "rules/web_rules.hpp"
#include "rules/window_place.hpp"
#include "shell/main_thread.hpp"
#include "shell/picture_tasks.hpp"
#include "shell/shell.hpp"
#include "velmora/core/files/whole_file.hpp"
#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::desktop {

namespace {

void finish_with(WebKitURISchemeRequest* request, int status, std::string_view mime,
                 std::string bytes, bool picture) {
    auto* held = new std::string(std::move(bytes));
    GBytes* data = g_bytes_new_with_free_func(
        held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (status == 200) {
        webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
        if (picture) {
            soup_message_headers_append(headers, "Cache-Control", "max-age=604800");
            soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                        std::string(app_config.ui_origin).c_str());
        } else {
            soup_message_headers_append(headers, "Content-Security-Policy",
                                        std::string(app_config.content_policy).c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

void serve_ui(WebKitURISchemeRequest* request, gpointer) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (!is_app_address(uri)) {
        finish_with(request, 404, "", {}, false);
        return;
    }
    auto asset = find_ui_asset(path);
    if (!asset) {
        finish_with(request, 404, "", {}, false);
        return;
    }
    finish_with(request, 200, asset->mime, std::move(asset->bytes), false);
}

void serve_picture(WebKitURISchemeRequest* request, gpointer) {
    g_object_ref(request);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    // A page loaded since (or the window closed) no longer needs the picture.
    const std::uint64_t page = Shell::get().page_generation();
    load_picture_later(
        Shell::get().engine(), std::move(uri),
        [request](PictureAnswer answer) {
            run_on_main([request, answer = std::move(answer)]() mutable {
                finish_with(request, answer.status, answer.mime, std::move(answer.bytes), true);
                g_object_unref(request);
            });
        },
        [page] { return Shell::get().page_generation() == page; });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        std::string_view uri = webkit_uri_request_get_uri(req);
        const ShellOptions& options = Shell::get().options();
        bool allowed = allow_navigation(uri, options.development) ||
                       (options.extra_navigation && uri.starts_with(*options.extra_navigation));
        if (!allowed) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// The page gets no browser menu (back, forward, reload, inspect): only a text field keeps its
// editing items.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
    if (!webkit_hit_test_result_context_is_editable(hit))
        return TRUE;
    std::vector<WebKitContextMenuItem*> dropped;
    for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(l->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
                break;
            default:
                dropped.push_back(item);
        }
    }
    for (auto* item : dropped)
        webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// The address of the page that says the window stopped working (shown without a request).
constexpr std::string_view kStoppedPage = "velmora://app/stopped.html";

// A page process that ends again this soon after the page was loaded again is not reloaded.
constexpr auto kReloadAgainAfter = std::chrono::seconds(30);

// How long a page has to take the close question (not to answer it: the user takes their time):
// a page that runs takes it within milliseconds.
constexpr auto kCloseTakenWithin = std::chrono::milliseconds(2000);

std::string_view termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "it used more memory than it may";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "it was ended";
        default:
            return "it crashed";
    }
}

// The page was loaded again after its process ended, and the user has not been told yet (main
// thread).
bool reload_unexplained = false;

// The page's process ended: the page is loaded again (and says so once it has loaded); when that
// happens twice in a row, the window shows what happened instead.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
    static std::optional<std::chrono::steady_clock::time_point> reloaded;
    const auto now = std::chrono::steady_clock::now();
    const std::string_view why = termination_text(reason);
    auto log = engine::log_target("velmora_app");
    reload_unexplained = false;
    if (!reloaded || now - *reloaded > kReloadAgainAfter) {
        reloaded = now;
        reload_unexplained = true;
        log->warn("window: the page stopped ({}); it is loaded again", why);
        // A page process started again after a crash often never shows its composited frames
        // (the window stays empty while the page runs): the page is drawn without the GPU from
        // now on.
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // The page the user was on (the view keeps its address, the route included).
        const char* was = webkit_web_view_get_uri(view);
        const ShellOptions& options = Shell::get().options();
        const std::string again =
            was != nullptr && is_app_address(was) && was != kStoppedPage
                ? std::string(was)
                : options.start_page.value_or(std::string(app_config.ui_start));
        webkit_web_view_load_uri(view, again.c_str());
        return;
    }
    log->error("window: the page stopped again ({}); the window shows what happened", why);
    const std::string page = fmt::format(
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Velmora</title>"
        "<style>body{{font:15px system-ui,sans-serif;margin:48px;color:#1d1d1f}}</style></head>"
        "<body><h1>Velmora's window stopped working</h1>"
        "<p>The page of this window stopped twice in a row: {}.</p>"
        "<p>Your data is safe. Close this window and open it again from the tray, or quit "
        "Velmora and start it again.</p></body></html>",
        why);
    webkit_web_view_load_alternate_html(view, page.c_str(), kStoppedPage.data(), nullptr);
}

// A page that begins to load leaves the pictures of the page before it behind. Once the page
// loaded again after its process ended has run its scripts (their listeners are set up before
// the load finishes), it is told why the window started over.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_STARTED)
        Shell::get().next_page_generation();  // the pictures the page before asked for go
    if (event != WEBKIT_LOAD_FINISHED || !reload_unexplained)
        return;
    reload_unexplained = false;
    Shell::get().emit_engine_event(
        {{"type", "toast"},
         {"kind", "info"},
         {"text", "The window stopped working and was loaded again. Your data is safe."}});
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer view_ptr) {
    auto* view = static_cast<WebKitWebView*>(view_ptr);
    gchar* text = jsc_value_to_json(value, 0);
    nlohmann::json message = read_page_message(text);
    g_free(text);
    webkit_script_message_reply_ref(reply);
    // The reply's value lives in the page's own context.
    JSCContext* page_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    auto send = [reply, page_context](std::string body) {
        run_on_main([reply, page_context, body = std::move(body)] {
            JSCValue* result = jsc_value_new_string(page_context, body.c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
            g_object_unref(page_context);
            webkit_script_message_reply_unref(reply);
        });
    };
    auto answer = [send](const nlohmann::json& payload, bool ok) {
        nlohmann::json wrapped =
            ok ? nlohmann::json{{"ok", payload}} : nlohmann::json{{"err", payload}};
        send(wrapped.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    };
    // `{"ok": answer}` as its dump writes it, around the answer's text.
    auto answer_text = [send](std::string text) { send("{\"ok\":" + text + "}"); };
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || !is_app_address(uri)) {
        answer(nlohmann::json("this page may not use the bridge"), false);
        return TRUE;
    }
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        answer(nlohmann::json("the message is not a command"), false);
        return TRUE;
    }
    nlohmann::json args = message.value("args", nlohmann::json::object());
    dispatch_command(message["cmd"].get<std::string>(), std::move(args), view, answer, answer_text);
    return TRUE;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    const auto& file = Shell::get().options().report_file;
    if (!file)
        return;
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::ofstream(*file, std::ios::app) << (text ? text : "") << "\n";
    g_free(text);
}

struct WindowState {
    int width = app_config.window_width;
    int height = app_config.window_height;
    std::optional<std::pair<int, int>> position;
    bool maximized = false;
};

// The state file's object; an empty one when there is none or it does not read. Read as every
// outside text is, with the nesting limit: a file nested deeper is not built (nor later copied
// or written back, which would run out of stack).
nlohmann::json read_state_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto doc = core::parse_json_value(text);
    return doc && doc->is_object() ? std::move(*doc) : nlohmann::json::object();
}

WindowState read_window_state(const std::filesystem::path& file) {
    WindowState state;
    const nlohmann::json doc = read_state_file(file);
    auto num = [&](const char* key) -> std::optional<int> {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_number_integer())
            return std::nullopt;
        return it->get<int>();
    };
    if (auto w = num("width"), h = num("height");
        w && h && *w >= app_config.min_width && *h >= app_config.min_height) {
        state.width = *w;
        state.height = *h;
    }
    if (auto x = num("x"), y = num("y"); x && y)
        state.position = {*x, *y};
    if (auto m = doc.find("maximized"); m != doc.end() && m->is_boolean())
        state.maximized = *m;
    return state;
}

// The monitors of the display, where each lies.
std::vector<ScreenRect> monitor_rects() {
    std::vector<ScreenRect> rects;
    GdkDisplay* display = gdk_display_get_default();
    const int count = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < count; ++i) {
        GdkRectangle area{};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        rects.push_back({area.x, area.y, area.width, area.height});
    }
    return rects;
}

void write_window_state(GtkWindow* window, const std::filesystem::path& file) {
    int w = 0, h = 0, x = 0, y = 0;
    bool maximized = gtk_window_is_maximized(window);
    nlohmann::json doc = read_state_file(file);
    if (!maximized) {
        gtk_window_get_size(window, &w, &h);
        gtk_window_get_position(window, &x, &y);
        doc["width"] = w;
        doc["height"] = h;
        doc["x"] = x;
        doc["y"] = y;
    }
    doc["maximized"] = maximized;
    if (auto written =
            core::write_whole_file(file, doc.dump(), core::WholeFileOptions().making_folder());
        !written) {
        // The state of the last time stays as it was, whole.
        engine::log_target("velmora_app")
            ->warn("window state: {}: {}", file.string(), written.error().message());
    }
}

// The main window with the product's title, the menu bar and the smallest size it may take.
GtkWidget* new_app_window(GtkApplication* app) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), std::string(app_config.product_name).c_str());
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
    GdkGeometry geometry{};
    geometry.min_width = app_config.min_width;
    geometry.min_height = app_config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    return window;
}

// Gives the window the size, place and maximised state it was left with.
void restore_window_state(GtkWindow* window, const WindowState& state) {
    gtk_window_set_default_size(window, state.width, state.height);
    if (state.position) {
        // A place saved on a monitor that is gone (or smaller now) would put the window out of
        // sight: it is centred instead.
        if (place_is_on_a_monitor(
                {state.position->first, state.position->second, state.width, state.height},
                monitor_rects())) {
            gtk_window_move(window, state.position->first, state.position->second);
        } else {
            gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        }
    }
    if (state.maximized)
        gtk_window_maximize(window);
}

// Closing the window asks the shell first; its end is told to the shell.
void connect_window_signals(GtkWidget* window) {
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         return Shell::get().on_close_requested() ? TRUE : FALSE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer) { Shell::get().on_window_destroyed(); }),
                     nullptr);
}

}  // namespace

std::string_view bridge_shim() {
    return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
  if (!handler) return;
  const listeners = new Map();
  let nextId = 1;
  const invoke = async (cmd, args) => {
    let text;
    try {
      text = await handler.postMessage({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      throw String(e && e.message ? e.message : e);
    }
    const answer = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
    throw answer.err;
  };
  const listen = (name, callback) => {
    const id = nextId++;
    listeners.set(id, { name: String(name), callback });
    return Promise.resolve(() => { listeners.delete(id); });
  };
  const emit = (name, payload) => {
    let taken = 0;
    for (const l of Array.from(listeners.values())) {
      if (l.name !== name) continue;
      taken++;
      try { l.callback(payload); } catch (e) { console.error(e); }
    }
    return taken;
  };
  const frozen = (v) => ({ value: v, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, 'invoke', frozen(invoke));
  Object.defineProperty(window, 'listen', frozen(listen));
  Object.defineProperty(window, '__velmoraEmit', frozen(emit));
  Object.defineProperty(window, '__velmora', frozen(Object.freeze({ invoke, listen, platform: 'linux' })));
})();)JS";
}

void Shell::make_view_early() {
    if (early_view_ != nullptr || window_ != nullptr)
        return;
    early_view_ = make_view();
    g_object_ref_sink(early_view_);
}

void Shell::make_web_context() {
    if (context_ == nullptr) {
        auto base = data_folder_ / "webview";
        auto cache = base / "cache";
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, "velmora");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "velmora");
        webkit_security_manager_register_uri_scheme_as_secure(security, "picture");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "picture");
        webkit_web_context_register_uri_scheme(context_, "velmora", serve_ui, nullptr, nullptr);
        webkit_web_context_register_uri_scheme(context_, "picture", serve_picture, nullptr,
                                               nullptr);
    }
}

WebKitWebView* Shell::make_view() {
    make_web_context();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* shim = webkit_user_script_new(
        std::string(bridge_shim()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, shim);
    webkit_user_script_unref(shim);
    if (options_.probe_script) {
        WebKitUserScript* probe = webkit_user_script_new(
            options_.probe_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, probe);
        webkit_user_script_unref(probe);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, options_.development);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The pages draw without accelerated compositing: they use 2D transforms, keyframe
    // animations and a 2D canvas, none of which needs it, and entering it costs the first frame
    // the compiling of the compositor's shaders (long on software OpenGL).
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, "settings", settings,
                                              nullptr));
    g_object_unref(settings);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::velmora",
                     G_CALLBACK(on_script_message), view);
    if (options_.report_file) {
        webkit_user_content_manager_register_script_message_handler(content, "report");
        g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report),
                         nullptr);
    }
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    return view;
}

void Shell::build_window() {
    // The view made while the engine opened, else a new one.
    WebKitWebView* view = early_view_ != nullptr ? early_view_ : make_view();
    const bool early = early_view_ != nullptr;
    early_view_ = nullptr;

    GtkWidget* window = new_app_window(app_);
    restore_window_state(GTK_WINDOW(window),
                         read_window_state(data_folder_ / ".window-state.json"));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (early)
        g_object_unref(view);  // the window holds it now

    connect_window_signals(window);
    window_ = GTK_WINDOW(window);
    view_ = view;
    webkit_web_view_load_uri(
        view, options_.start_page.value_or(std::string(app_config.ui_start)).c_str());
    gtk_widget_show_all(window);
    if (options_.on_start_step)
        options_.on_start_step("window");
}

void Shell::show_main_window() {
    if (window_ != nullptr) {
        gtk_window_deiconify(window_);
        gtk_widget_show(GTK_WIDGET(window_));
        gtk_window_present(window_);
        return;
    }
    build_window();
    if (window_ == nullptr) {
        engine::log_target("velmora_app")->error("window: the window could not be made");
        return;
    }
    gtk_window_present(window_);
}

void Shell::destroy_main_window() {
    if (window_ != nullptr)
        gtk_widget_destroy(GTK_WIDGET(window_));
}

void Shell::save_window_state() {
    // GTK is asked on the main thread only.
    if (window_ != nullptr && g_main_context_is_owner(g_main_context_default()))
        write_window_state(window_, data_folder_ / ".window-state.json");
}

bool Shell::on_close_requested() {
    save_window_state();
    auto e = engine();
    if (!e) {
        // Without an engine there is no tray to come back from: closing quits.
        request_exit(0);
        return false;
    }
    // The page that says the window stopped working cannot answer the question: the window
    // closes and the app stays in the tray, as that page says.
    if (const char* shown = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
        shown != nullptr && shown == kStoppedPage) {
        return false;
    }
    ShellSettings settings = e->settings();
    if (!settings.close_asked && settings.onboarded) {
        // A page whose process does not answer (a runaway script, a stopped process) cannot ask
        // the question either: the window closes to the tray, as the stopped page's does.
        if (view_ != nullptr && !webkit_web_view_get_is_web_process_responsive(view_)) {
            engine::log_target("velmora_app")
                ->warn("window: the page does not answer; the window closes to the tray");
            return false;
        }
        ask_close();
        return true;
    }
    if (!settings.keep_running) {
        request_exit(0);
        return false;
    }
    return false;
}

void Shell::ask_close() {
    // A close while the page has not yet taken the question asked before waits for that one.
    if (close_asking_ != 0)
        return;
    const std::uint64_t ask = close_asking_ = ++close_asks_;
    auto close_unasked = [this, ask] {
        if (close_asking_ != ask)
            return;
        close_asking_ = 0;
        engine::log_target("velmora_app")
            ->warn(
                "window: the page did not take the close question; the window closes to the tray");
        destroy_main_window();
    };
    emit_engine_event({{"type", "ask-close"}}, [this, ask, close_unasked](bool taken) {
        if (!taken)
            return close_unasked();
        if (close_asking_ == ask)
            close_asking_ = 0;  // the page shows the question; the user answers in their time
    });
    auto* later = new std::function<void()>(close_unasked);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kCloseTakenWithin.count()),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        later, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void Shell::on_window_destroyed() {
    window_ = nullptr;
    view_ = nullptr;
    close_asking_ = 0;
    next_page_generation();
    release_memory_later();
}

void Shell::emit_engine_event(const nlohmann::json& payload, std::function<void(bool)> told) {
    std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    run_on_main([text = std::move(text), told = std::move(told)]() mutable {
        WebKitWebView* view = Shell::get().main_view();
        if (view == nullptr) {
            if (told)
                told(false);
            return;
        }
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "name", "s", "engine");
        g_variant_dict_insert(&dict, "payload", "s", text.c_str());
        GAsyncReadyCallback done = nullptr;
        gpointer data = nullptr;
        if (told) {
            data = new std::function<void(bool)>(std::move(told));
            done = [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(bool)>> told(
                    static_cast<std::function<void(bool)>*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                bool taken = false;
                if (value != nullptr) {
                    taken = jsc_value_is_number(value) && jsc_value_to_double(value) > 0;
                    g_object_unref(value);
                }
                g_clear_error(&error);
                (*told)(taken);
            };
        }
        // The number of the page's listeners that took it (0 without the bridge).
        webkit_web_view_call_async_javascript_function(
            view,
            "if (window.__velmoraEmit) return window.__velmoraEmit(name, JSON.parse(payload)); "
            "return 0;",
            -1, g_variant_dict_end(&dict), nullptr, nullptr, nullptr, done, data);
    });
}

}  // namespace velmora::desktop
