// The application menu (a GMenuModel on the window's menu bar), the tray icon's menu and what
// choosing an item of either does.
#include <fmt/format.h>
#include <libayatana-appindicator/app-indicator.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <string_view>

#include "config/app_config.hpp"
#include "rules/tray_menu.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "shell/tray_pictures.hpp"
#include "update/updater.hpp"
#include "velmora/core/files/whole_file.hpp"
#include "velmora/core/stores/country.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::desktop {

namespace {

// An item whose choice calls `action` with the text `target`, showing `shown_accel` beside it.
GMenuItem* action_item(const char* label, const char* action, const char* target,
                       const char* shown_accel = nullptr) {
    // The action name and the target are set apart from each other, so the target needs no quoting
    // inside a detailed action string. The target's "s" type has to match the parameter type with
    // which `build_menubar` registers the action. For Undo this gives the action "app.edit" with
    // the target "undo".
    GMenuItem* item = g_menu_item_new(label, nullptr);
    g_menu_item_set_action_and_target(item, action, "s", target);
    if (shown_accel != nullptr)
        g_menu_item_set_attribute(item, "accel", "s", shown_accel);
    return item;
}

// An item whose choice reaches the menu hook with its id.
GMenuItem* program_item(const char* label, const char* id, const char* shown_accel = nullptr) {
    return action_item(label, "app.menu", id, shown_accel);
}

// An item that acts on the main window ("close", "minimize", "zoom", "fullscreen").
GMenuItem* window_item(const char* label, const char* which) {
    return action_item(label, "app.window", which);
}

// Takes over the caller's reference: the menu copies the item's attributes, so the item is
// released here and must not be used afterwards. This lets callers nest the item constructors
// directly in the call.
void append(GMenu* menu, GMenuItem* item) {
    g_menu_append_item(menu, item);
    g_object_unref(item);
}

// Puts `menu` on the bar under `label`; the bar holds it from then on.
void add_submenu(GMenu* bar, const char* label, GMenu* menu) {
    g_menu_append_submenu(bar, label, G_MENU_MODEL(menu));
    g_object_unref(menu);
}

// The returned pointer is borrowed. The parent's link keeps the section alive once the reference
// made here is dropped, so callers fill it but do not unref it.
GMenu* section(GMenu* parent) {
    GMenu* s = g_menu_new();
    g_menu_append_section(parent, nullptr, G_MENU_MODEL(s));
    g_object_unref(s);
    return s;
}

// The command acts on whatever has the focus or the selection inside the web view. Without a main
// view nothing happens.
void edit_command(const char* command) {
    if (WebKitWebView* view = Shell::get().main_view())
        webkit_web_view_execute_editing_command(view, command);
}

void on_menu_action(GSimpleAction*, GVariant* parameter, gpointer) {
    // The text belongs to `parameter`. The handler takes a `std::string`, so it works on a copy
    // made for the call.
    Shell::get().handle_menu_event(g_variant_get_string(parameter, nullptr));
}

// One action serves the whole Edit menu, and the target tells the items apart. A new item there
// needs its target matched here too, since an unknown one falls through without effect.
void on_edit_action(GSimpleAction*, GVariant* parameter, gpointer) {
    std::string_view which = g_variant_get_string(parameter, nullptr);
    if (which == "undo")
        edit_command(WEBKIT_EDITING_COMMAND_UNDO);
    else if (which == "redo")
        edit_command(WEBKIT_EDITING_COMMAND_REDO);
    else if (which == "cut")
        edit_command(WEBKIT_EDITING_COMMAND_CUT);
    else if (which == "copy")
        edit_command(WEBKIT_EDITING_COMMAND_COPY);
    else if (which == "paste")
        edit_command(WEBKIT_EDITING_COMMAND_PASTE);
    else if (which == "select-all")
        edit_command(WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

// Like the edit action, this tells its items apart by target. Without a main window there is
// nothing to act on, and the choice is dropped.
void on_window_action(GSimpleAction*, GVariant* parameter, gpointer) {
    Shell& shell = Shell::get();
    GtkWindow* window = shell.main_window();
    if (window == nullptr)
        return;
    std::string_view which = g_variant_get_string(parameter, nullptr);
    if (which == "close") {
        // Asks for the close as the window's own close button does, so a "delete-event" handler
        // still gets its say.
        gtk_window_close(window);
    } else if (which == "minimize") {
        gtk_window_iconify(window);
    } else if (which == "zoom") {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
    } else if (which == "fullscreen") {
        // The full screen state is read from the GdkWindow, which is null until the widget is
        // realized. In that case the window is asked to go full screen. Otherwise the choice
        // toggles: the first F11 sets the state, the next one finds the flag and leaves it.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
            gtk_window_unfullscreen(window);
        else
            gtk_window_fullscreen(window);
    }
}

void on_about(GSimpleAction*, GVariant*, gpointer) {
    // The list is name and value pairs closed by the null. The temporary strings live until the
    // end of the whole call, so their `c_str()` pointers stay valid while GTK reads them.
    gtk_show_about_dialog(Shell::get().main_window(), "program-name",
                          std::string(app_config.product_name).c_str(), "version",
                          std::string(app_config.version).c_str(), "comments",
                          std::string(app_config.description).c_str(), nullptr);
}

// `id` is the copy that `set_tray_menu` tied to the signal connection. It is turned into a
// `std::string` before the event is handled, so replacing the menu meanwhile cannot pull the text
// away.
void on_tray_item(GtkMenuItem*, gpointer id) {
    Shell::get().handle_menu_event(static_cast<const char*>(id));
}

// The tray icon's name: a symbolic icon, which the panel draws in its own colour.
constexpr const char* kTrayIconName = "velmora-tray-symbolic";

// Puts the tray icon where the panel's icon lookup finds it by name: the user's icon theme
// folder ($XDG_DATA_HOME/icons/hicolor), the SVG under scalable/status and each tinted PNG
// under its size's status folder.
void install_tray_icon() {
    const auto theme = std::filesystem::path(g_get_user_data_dir()) / "icons" / "hicolor";
    const std::string name = kTrayIconName;
    // An icon that could not be written leaves the one there before (or none: the panel then
    // draws its own place-holder); the tray works either way.
    (void)core::write_whole_file(theme / "scalable" / "status" / (name + ".svg"), tray_drawing(),
                                 core::WholeFileOptions().making_folder());
    // A size of 22, for instance, would be written to
    // 22x22/status/velmora-tray-symbolic.symbolic.png. The ".symbolic.png" ending is how the icon
    // lookup knows a ready-drawn symbolic picture, and the part before it must equal the icon
    // name.
    for (int size : kTrayPictureSizes) {
        const auto folder = fmt::format("{0}x{0}", size);
        (void)core::write_whole_file(theme / folder / "status" / (name + ".symbolic.png"),
                                     tray_picture(size), core::WholeFileOptions().making_folder());
    }
}

}  // namespace

void Shell::build_menubar() {
    // Added to the application, these are reached as "app." and the name. The three with "s" take
    // a string target, while "about" takes none, which is why its item is made without one.
    static const GActionEntry app_actions[] = {
        {"menu", on_menu_action, "s", nullptr, nullptr, {}},
        {"edit", on_edit_action, "s", nullptr, nullptr, {}},
        {"window", on_window_action, "s", nullptr, nullptr, {}},
        {"about", on_about, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app_), app_actions, G_N_ELEMENTS(app_actions),
                                    nullptr);

    // Each menu below is filled first and then handed to `add_submenu`, which drops the local
    // reference, so its pointer is not used after that.
    GMenu* bar = g_menu_new();

    GMenu* app_menu = g_menu_new();
    GMenu* s1 = section(app_menu);
    append(s1, g_menu_item_new("About Velmora", "app.about"));
    // The id given to `program_item` arrives unchanged in `handle_menu_event`, so the two places
    // must agree on its spelling.
    append(s1, program_item("Check for updates\u2026", "update"));
    append(section(app_menu), program_item("Settings\u2026", "settings", "<Control>comma"));
    append(section(app_menu), program_item("Quit Velmora", "quit", "<Control>q"));
    add_submenu(bar, "Velmora", app_menu);

    GMenu* file = g_menu_new();
    GMenu* f1 = section(file);
    append(f1, program_item("Add keywords\u2026", "add-keywords", "<Control>n"));
    append(f1, program_item("Add an app\u2026", "add-app", "<Control><Shift>n"));
    append(f1, program_item("Import a CSV file\u2026", "import", "<Control><Shift>i"));
    append(section(file), window_item("Close Window", "close"));
    add_submenu(bar, "File", file);

    GMenu* edit = g_menu_new();
    GMenu* e1 = section(edit);
    append(e1, action_item("Undo", "app.edit", "undo", "<Control>z"));
    append(e1, action_item("Redo", "app.edit", "redo", "<Control><Shift>z"));
    GMenu* e2 = section(edit);
    append(e2, action_item("Cut", "app.edit", "cut", "<Control>x"));
    append(e2, action_item("Copy", "app.edit", "copy", "<Control>c"));
    append(e2, action_item("Paste", "app.edit", "paste", "<Control>v"));
    append(e2, action_item("Select All", "app.edit", "select-all", "<Control>a"));
    add_submenu(bar, "Edit", edit);

    GMenu* view = g_menu_new();
    GMenu* v1 = section(view);
    append(v1, program_item("Search\u2026", "search", "<Control>k"));
    append(v1, program_item("Check now", "refresh", "<Control>r"));
    append(section(view), window_item("Toggle Full Screen", "fullscreen"));
    add_submenu(bar, "View", view);

    GMenu* window = g_menu_new();
    append(window, window_item("Minimize", "minimize"));
    append(window, window_item("Zoom", "zoom"));
    add_submenu(bar, "Window", window);

    GMenu* help = g_menu_new();
    append(help, program_item("Write to support", "support"));
    add_submenu(bar, "Help", help);

    // The application keeps its own reference to the model, so the one from `g_menu_new` is
    // released right after.
    gtk_application_set_menubar(app_, G_MENU_MODEL(bar));
    g_object_unref(bar);

    // Only these shortcuts belong to the app; the page's own key handler keeps the others.
    const char* quit[] = {"<Control>q", nullptr};
    // The part after "::" is the string target, so the shortcut activates "app.menu" with "quit"
    // just as the menu item does. The list of shortcuts ends with a null.
    gtk_application_set_accels_for_action(app_, "app.menu::quit", quit);
    const char* import[] = {"<Control><Shift>i", nullptr};
    gtk_application_set_accels_for_action(app_, "app.menu::import", import);
    const char* fullscreen[] = {"F11", nullptr};
    gtk_application_set_accels_for_action(app_, "app.window::fullscreen", fullscreen);
}

// The icon files are written before the indicator is created, because it knows the icon only by
// name.
void Shell::build_tray() {
    install_tray_icon();
    AppIndicator* indicator =
        app_indicator_new(std::string(app_config.identifier).c_str(), kTrayIconName,
                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_title(indicator, std::string(app_config.product_name).c_str());
    // Set before the refresh, since `set_tray_menu` does nothing while `tray_` is null.
    tray_ = G_OBJECT(indicator);
    refresh_tray(false);
}

// Builds a new menu from scratch on every call instead of changing the old one. It touches GTK
// widgets, so it belongs on the main thread; `refresh_tray` gets here through `run_on_main`.
void Shell::set_tray_menu(const std::vector<TrayItem>& items) {
    if (tray_ == nullptr)
        return;
    GtkWidget* menu = gtk_menu_new();
    for (const TrayItem& item : items) {
        GtkWidget* widget = item.separator ? gtk_separator_menu_item_new()
                                           : gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        if (!item.separator && item.enabled) {
            // Each connection owns its own copy of the id, freed by the closure's notify when the
            // widget goes. The menu therefore does not depend on `items` outliving this call.
            // Separators and disabled items get no handler.
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(on_tray_item), g_strdup(item.id.c_str()),
                [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags(0));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    // New GTK widgets start hidden, so the items must be shown before the indicator takes the
    // menu.
    gtk_widget_show_all(menu);
    app_indicator_set_menu(APP_INDICATOR(tray_), GTK_MENU(menu));
}

// Gathers the engine's state on the calling thread and leaves only the widget work to the main
// thread. Without an engine the menu stays as it was.
void Shell::refresh_tray(bool with_moves) {
    auto e = engine();
    if (!e)
        return;
    // Stays empty when the status call fails. The menu is still built then, but the moves are not
    // asked for.
    std::optional<EngineStatus> status;
    if (auto s = e->status())
        status = *s;
    std::optional<std::vector<RankMove>> moves;
    if (with_moves && status)
        moves = e->moves_today();
    auto items =
        tray_menu_items(status, moves, [](std::string_view code) -> std::optional<std::string> {
            if (auto c = core::country_by_code(code))
                return std::string(c->name);
            return std::nullopt;
        });
    // The items are moved into the task, so it does not refer to locals of this call, whenever it
    // runs.
    run_on_main([items = std::move(items)] { Shell::get().set_tray_menu(items); });
}

void Shell::open_page(nlohmann::json page) {
    // Stored before the window is shown, so that a page loading in a new window finds it waiting.
    // `page` is copied here because it is still needed for the event below.
    const std::uint64_t stored = next_.store(page, std::chrono::steady_clock::now());
    show_main_window();
    // A loaded page goes there at once: the page no longer waits for the next load (which, after
    // the page process ended, would take it and leave where the user was since). A window made
    // just now has no page that takes it yet; its page asks for it once loaded.
    emit_engine_event({{"type", "go"}, {"page", std::move(page)}}, [stored](bool taken) {
        if (taken)
            Shell::get().next().forget(stored);
    });
}

// Menu bar and tray choices both end here. The order of the tests matters: the fixed ids win over
// `page_for_menu_id`, and what neither knows is passed to the UI as a "menu" event.
void Shell::handle_menu_event(const std::string& id) {
    if (id == "open") {
        show_main_window();
    } else if (id == "quit") {
        request_exit(0);
    } else if (id == "check") {
        if (auto e = engine())
            e->check_all();
    } else if (id == "pause") {
        // Flips the current state, so the same id both pauses and resumes.
        if (auto e = engine())
            e->set_paused(!e->paused());
    } else if (id == "update") {
        // Runs as a task of its own, so the menu handler does not wait for the check. `e` is kept
        // in a local for as long as the updater uses the raw pointer.
        spawn_task([] {
            Shell& shell = Shell::get();
            auto e = shell.engine();
            auto checked = shell.updater().check(
                e.get(), [&](const nlohmann::json& ev) { shell.emit_engine_event(ev); },
                shell.quit_token());
            if (!checked) {
                engine::log_target("velmora_app")->info("update: {}", checked.error());
                shell.emit_engine_event(
                    {{"type", "toast"},
                     {"kind", "info"},
                     {"text", "We could not look for a new version. Try again later."}});
            } else if (!checked->has_value()) {
                // The check succeeded and found nothing newer. When it does find a version, no
                // toast is sent from here; the events passed through the callback are what the UI
                // hears.
                shell.emit_engine_event(
                    {{"type", "toast"}, {"kind", "info"}, {"text", "You have the newest version"}});
            }
        });
    } else if (id == "settings") {
        open_page({{"to", "/settings/general"}});
    } else if (auto page = page_for_menu_id(id)) {
        // A "go:" id with a page opens it; one without a page is dropped by the last test instead
        // of reaching the UI.
        open_page({{"to", *page}});
    } else if (!id.starts_with("go:")) {
        emit_engine_event({{"type", "menu"}, {"id", id}});
    }
}

}  // namespace velmora::desktop
