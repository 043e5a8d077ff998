#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/command_error.hpp"
#include "engine/engine_link.hpp"
#include "rules/tray_menu.hpp"
#include "shell/pending_page.hpp"
#include "velmora/core/threads/thread.hpp"
#include "velmora/stores/http/http_client.hpp"

namespace velmora::desktop {

class Updater;

// How the executable is built to run: the real app leaves everything at its default; the test
// shell reaches loopback fakes and reports what its page saw.
struct ShellOptions {
    // Store and service requests go to loopback fakes and trust their authority.
    std::optional<stores::TestTransport> test_transport;
    // The page may post {"report": text} lines, appended to this file.
    std::optional<std::filesystem::path> report_file;
    // Addresses starting with this may be shown in the window (a foreign page for the tests).
    std::optional<std::string> extra_navigation;
    // The online service's base address in place of the shipped one.
    std::optional<std::string> service_url;
    // The first page instead of the app's start page (an app address with a query).
    std::optional<std::string> start_page;
    // A script the page gets at the end of every document, posting to the report channel (the
    // suite's view into a page it did not write).
    std::optional<std::string> probe_script;
    // Called on the main thread once a file dialog is shown (the suite answers it through GTK).
    std::function<void(GtkFileChooserNative*)> on_file_dialog;
    // Called at two steps of the start (the start benchmark times them): "engine" on the
    // opening's own thread once the engine is open or has failed (the main thread makes the
    // window's view meanwhile), "window" on the main thread once the main window is made and its
    // page load has begun.
    std::function<void(std::string_view step)> on_start_step;
    // Development builds: the web UI's development server and the web inspector.
    bool development = false;
    // The updater's passes: the first this long after the start, then one every `update_every`.
    std::chrono::seconds update_first{60};
    std::chrono::seconds update_every{21'600};
    // How long the end of the app waits for the engine calls and picture fetches that still run
    // (the engine's stop ends a fetch at once; a call that writes thousands of rows takes seconds
    // on a slow computer).
    std::chrono::milliseconds end_wait{5'000};
};

// The desktop application: one per process, reached from every hook and command. Members marked
// "main thread" are touched only there.
class Shell {
  public:
    static Shell& get();

    // Builds and runs the application; the process's exit code.
    int run(int argc, char** argv, ShellOptions options = {});
    // Makes the data folder and its logs and starts opening the engine on a thread of its own
    // (once; the application's start-up calls it before GTK starts, setup waits for it).
    void begin_start();
    // Makes the view of the window's page while the engine opens (making the web context and
    // the view takes the main thread a few dozen milliseconds, which it would otherwise spend
    // waiting for the engine); the window takes it once it is made. A start that shows no window
    // makes none.
    void make_window_view();
    // Ends a start that found no display: the engine, once open, is shut again first.
    [[noreturn]] void end_without_display(const char* display);
    // Ends the app once its display has gone (the X server ended, as at a session's end): the
    // engine is stopped and its database closed first (main thread).
    [[noreturn]] void end_after_display_lost();
    const ShellOptions& options() const { return options_; }

    // The engine handle when the engine started (any thread).
    std::shared_ptr<EngineLink> engine() const;
    // The engine, the start error, or "not opened" before setup has decided.
    std::expected<std::shared_ptr<EngineLink>, CommandError> engine_or_error() const;

    const std::filesystem::path& data_folder() const { return data_folder_; }
    PendingPage& next() { return next_; }
    Updater& updater() { return *updater_; }
    // Asked once the app ends: the shell's own waits on the network end with it.
    std::stop_token quit_token() const { return quitting_.get_token(); }
    // Counts the loads of the window's page (and its end with the window): a picture fetch that
    // waits is made only while the page that asked for it is still shown (any thread).
    std::uint64_t page_generation() const { return page_generation_.load(); }
    void next_page_generation() { page_generation_.fetch_add(1); }

    // Main thread.
    void show_main_window();
    void destroy_main_window();
    // Writes the main window's size, position and maximised state to ".window-state.json"
    // (nothing without a window).
    void save_window_state();
    bool has_main_window() const { return window_ != nullptr; }
    WebKitWebView* main_view() const { return view_; }
    GtkWindow* main_window() const { return window_; }
    void request_exit(int code);
    // Installs a held update (if any) and starts the program again; does not return.
    void install_and_restart();
    // Starts `exe` in place of this process with the same arguments; when that fails, ends.
    void restart_process(const std::filesystem::path& exe);
    void handle_menu_event(const std::string& id);
    void open_page(nlohmann::json page);
    void set_tray_menu(const std::vector<TrayItem>& items);
    bool has_tray() const { return tray_ != nullptr; }

    // Sends the app event "engine" with `payload` to the web view (any thread). `told`, when
    // given, hears on the main thread whether the page took it: true once a listener of the page
    // has run with it, false when the page has none, is gone, or the call failed; a page whose
    // process hangs never answers.
    void emit_engine_event(const nlohmann::json& payload,
                           std::function<void(bool taken)> told = {});
    // Builds the tray menu from the engine (any thread) and puts it up on the main thread.
    void refresh_tray(bool with_moves);
    // Switches the start-at-login entry; the error text when it could not be switched.
    std::optional<std::string> set_login_item(bool on);

    // Window hooks (main thread).
    bool on_close_requested();
    void on_window_destroyed();

  private:
    Shell();
    static void on_command_line_cb(GApplication*, GApplicationCommandLine*, gpointer);
    int on_command_line(GApplicationCommandLine* cmd);
    bool setup(const std::vector<std::string>& args);
    // The data folder and its logs, with the reason on standard error when they cannot be made.
    bool prepare_data_folder();
    // Waits for an engine opening that setup has not taken, and shuts the engine it opened.
    void shut_unused_start();
    void build_menubar();
    void build_tray();
    // The web context of the window's page, with the app's schemes (once).
    void make_web_context();
    // A view of the app's page with the bridge and the page's hooks, loading nothing yet.
    WebKitWebView* make_view();
    void make_view_early();
    void build_window();
    void release_memory_later();
    // Asks the page the close question, and closes the window as the stopped page's does when the
    // page does not take the question within a short time (main thread).
    void ask_close();
    // The updater's passes: the first `update_first` after the start, then one every
    // `update_every`, until the app stops.
    void start_update_passes();
    // Stops and joins the shell's own threads (the updater's passes, the memory release), before
    // the engine they use is finished.
    void stop_own_threads();
    // Stops the engine and closes its database as the app ends or starts again: the shell's
    // threads, the engine's tasks, the forwarder and the background tasks end or are let go, and
    // the last reference to the engine goes, which copies the log back into the database file and
    // removes it. Again after a first time, it does nothing more. False when a background task
    // still ran inside the engine at the end of the wait: the engine is then kept open under it
    // for the rest of the process, which must end without destroying what the task may use.
    bool close_engine();

    ShellOptions options_;
    GtkApplication* app_ = nullptr;
    bool set_up_ = false;
    bool start_begun_ = false;
    bool folder_ready_ = false;
    // The engine being opened at the start, and what the opening gave.
    std::jthread booting_;
    std::optional<std::expected<std::shared_ptr<EngineLink>, CommandError>> booted_;
    int exit_code_ = 0;
    std::filesystem::path data_folder_;
    std::vector<std::string> argv_;
    std::stop_source quitting_;
    std::atomic<std::uint64_t> page_generation_{0};

    mutable std::mutex engine_mutex_;
    std::shared_ptr<EngineLink> engine_;
    // The end found a task still running inside the engine, and kept the engine open under it.
    bool engine_kept_ = false;
    std::optional<CommandError> broken_;

    PendingPage next_;
    std::unique_ptr<Updater> updater_;
    // The engine events' forwarder, joined once the engine has finished.
    core::Thread forwarder_;
    // The shell's own threads, joined by `stop_own_threads` as the application ends (a restart
    // replaces the process with them running: exec ends every thread).
    core::Thread update_passes_;
    core::Thread memory_release_;  // main thread

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    // The view made before the window (main thread).
    WebKitWebView* early_view_ = nullptr;
    GObject* tray_ = nullptr;
    bool holding_ = false;
    // The close question the page has not taken yet, by number (main thread; 0: none).
    std::uint64_t close_asking_ = 0;
    std::uint64_t close_asks_ = 0;

    friend struct ShellAccess;
};

// The command bridge: answers one message of the page (main thread). `reply` is called once,
// or, when given, `reply_text` once instead with a successful `call` answer as its JSON text (as
// `dump(-1, ' ', false, replace)` writes the value; large answers are written straight from
// their rows).
void dispatch_command(const std::string& name, nlohmann::json args, WebKitWebView* view,
                      std::function<void(const nlohmann::json& answer, bool ok)> reply,
                      std::function<void(std::string ok_text)> reply_text = {});

// The page-side bridge: `invoke(cmd, args)` and `listen('engine', cb)`.
std::string_view bridge_shim();

// Starts the forwarder of engine events, a thread for the life of the engine: it ends once the
// engine's stop closes its feed, and whoever started it joins it then.
core::Thread spawn_event_forwarder(std::shared_ptr<EngineLink> engine);

// Shows a desktop notification; failures are ignored.
void show_notification(const std::string& title, const std::string& body);

}  // namespace velmora::desktop
