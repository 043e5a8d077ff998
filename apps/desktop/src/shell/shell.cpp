#include "shell/shell.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <malloc.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stop_token>

#include "config/app_config.hpp"
#include "rules/arguments.hpp"
#include "rules/light_theme.hpp"
#include "rules/web_rules.hpp"
#include "shell/display_loss.hpp"
#include "shell/main_thread.hpp"
#include "update/updater.hpp"
#include "velmora/core/files/whole_file.hpp"
#include "velmora/core/threads/free_memory.hpp"
#include "velmora/core/threads/thread.hpp"
#include "velmora/engine/host/crash_report.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::desktop {
namespace {

// The most malloc heaps the app's threads share.
constexpr int kHeapLimit = 4;

// Waits `time` unless `stop` is asked first; whether the whole time passed.
bool rest(std::stop_token stop, std::chrono::nanoseconds time) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, time, [] { return false; });
    return !stop.stop_requested();
}

// The application: a GtkApplication whose start-up first lets the shell begin opening the engine,
// which then runs beside GTK's own start. Start-up runs in the first instance only, so a second
// launch never opens the engine.
struct VelmoraApp {
    GtkApplication parent;
};
struct VelmoraAppClass {
    GtkApplicationClass parent_class;
};
G_DEFINE_TYPE(VelmoraApp, velmora_app, GTK_TYPE_APPLICATION)

// The window's own parts keep to the light look of the page: a dark variant the user's GTK
// settings ask for is not taken (GTK_THEME is seen to before GTK starts, in `Shell::run`).
void keep_light_theme(GtkSettings* settings) {
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    // Set only when it differs: each set notifies, and the notification comes back here.
    if (prefer_dark)
        g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    if (name != nullptr) {
        if (const std::string light = light_theme(name); light != name)
            g_object_set(settings, "gtk-theme-name", light.c_str(), nullptr);
        g_free(name);
    }
}

void velmora_app_startup(GApplication* app) {
    // GTK set the user's locale while it read the command line, before start-up, so the engine's
    // thread never sees it change.
    Shell& shell = Shell::get();
    shell.begin_start();
    // Without a display GTK's start would end the process at once, with that thread still
    // opening the engine; the display is opened here instead, beside the opening.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = gdk_get_display_arg_name();
        shell.end_without_display(display != nullptr ? display : std::getenv("DISPLAY"));
    }
    watch_display_loss([] { Shell::get().end_after_display_lost(); });
    GtkSettings* settings = gtk_settings_get_default();
    keep_light_theme(settings);
    for (const char* changed :
         {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"}) {
        g_signal_connect(settings, changed, G_CALLBACK(+[](GtkSettings* s, GParamSpec*, gpointer) {
                             keep_light_theme(s);
                         }),
                         nullptr);
    }
    shell.make_window_view();
    G_APPLICATION_CLASS(velmora_app_parent_class)->startup(app);
}

void velmora_app_class_init(VelmoraAppClass* type) {
    G_APPLICATION_CLASS(type)->startup = velmora_app_startup;
}

void velmora_app_init(VelmoraApp*) {}

}  // namespace

Shell& Shell::get() {
    static Shell* shell = new Shell();  // lives until the process ends
    return *shell;
}

Shell::Shell() = default;

std::shared_ptr<EngineLink> Shell::engine() const {
    std::lock_guard lock(engine_mutex_);
    return engine_;
}

std::expected<std::shared_ptr<EngineLink>, CommandError> Shell::engine_or_error() const {
    std::lock_guard lock(engine_mutex_);
    if (engine_)
        return engine_;
    if (broken_)
        return std::unexpected(*broken_);
    return std::unexpected(engine_not_ready_error());
}

int Shell::run(int argc, char** argv, ShellOptions options) {
    // The app runs a few dozen threads, nearly all of them waiting. glibc gives each thread that
    // allocates a heap of its own (up to eight per core), and every heap keeps its own free
    // pages; the few threads that work at once share a few heaps as well. A limit the user set
    // in the environment stays.
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr)
        ::mallopt(M_ARENA_MAX, kHeapLimit);
    // A dark variant named in GTK_THEME outranks every setting: it is taken off before GTK
    // starts (and before the first thread, the environment being the process's).
    if (const char* theme = std::getenv("GTK_THEME"); theme != nullptr) {
        if (const std::string light = light_theme(theme); light != theme)
            ::setenv("GTK_THEME", light.c_str(), 1);
    }
    options_ = std::move(options);
    argv_.assign(argv, argv + argc);
    UpdaterOptions update_options{std::string(app_config.update_public_key),
                                  std::string(app_config.version),
                                  std::string(app_config.update_target),
                                  {}};
    update_options.http.user_agent = fmt::format("{}/{} (desktop app; +https://velmora.app)",
                                                 app_config.product_name, app_config.version);
    update_options.http.test_transport = options_.test_transport;
    if (const char* key = std::getenv("VELMORA_UPDATE_KEY");
        key != nullptr && options_.test_transport) {
        update_options.public_key = key;  // the test shell's key, made by the test
    }
    updater_ = std::make_unique<Updater>(std::move(update_options));

    app_ = GTK_APPLICATION(g_object_new(velmora_app_get_type(), "application-id",
                                        std::string(app_config.identifier).c_str(), "flags",
                                        G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));
    // Ended by the session manager at the end of a session, the loop ends as a quit does.
    g_object_set(app_, "register-session", TRUE, nullptr);
    g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line_cb), this);
    // Asked to end by a signal (the system's shut-down, a terminal's Ctrl+C or its closing), the
    // app quits as from its menu, and so stops the engine and closes its database.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal,
            [](gpointer) -> gboolean {
                Shell::get().request_exit(0);
                return G_SOURCE_CONTINUE;
            },
            nullptr);
    }
    int status = g_application_run(G_APPLICATION(app_), argc, argv);
    if (early_view_ != nullptr) {
        // A start that ended before its window was made (a setup that failed).
        g_object_unref(early_view_);
        early_view_ = nullptr;
    }
    const bool closed = close_engine();
    spdlog::shutdown();
    const int code = exit_code_ != 0 ? exit_code_ : status;
    if (!closed) {
        // An engine call still runs. A return from main would destroy the process's static
        // objects (the clock, the tables it reads) under it, and end it at some point of its
        // write anyway: the process ends here instead, as it is. SQLite's log beside the file
        // keeps every write that was committed, and the next start copies it back in.
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}

bool Shell::close_engine() {
    quitting_.request_stop();
    stop_own_threads();
    shut_unused_start();  // a start that ended before its setup took the engine
    std::shared_ptr<EngineLink> e;
    {
        std::lock_guard lock(engine_mutex_);
        e = std::move(engine_);
    }
    if (!e)
        return !engine_kept_;
    e->finish();
    if (forwarder_.joinable())
        forwarder_.join();  // its feed closed with the engine's stop
    // The engine calls and picture fetches still running hold the engine; those still waiting
    // are let go without running.
    if (!end_background_tasks(std::chrono::steady_clock::now() + options_.end_wait)) {
        // A task still runs inside the engine: its database must stay open under it. Kept for
        // the rest of the process, it is never closed while the process ends around it; the next
        // start copies the log back into the file.
        engine::log_target("velmora_app")
            ->warn("quit: an engine call still runs; the database is closed at the next start");
        static auto* kept = new std::shared_ptr<EngineLink>();
        *kept = std::move(e);
        engine_kept_ = true;
        return false;
    }
    e.reset();  // the last reference: the engine ends and its database closes
    return true;
}

void Shell::end_after_display_lost() {
    engine::log_target("velmora_app")->warn("the display went away; Velmora ends");
    close_engine();
    spdlog::shutdown();
    ::_exit(1);
}

void Shell::on_command_line_cb(GApplication*, GApplicationCommandLine* cmd, gpointer self) {
    static_cast<Shell*>(self)->on_command_line(cmd);
}

int Shell::on_command_line(GApplicationCommandLine* cmd) {
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cmd, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    if (!set_up_) {
        set_up_ = true;
        if (!setup(args)) {
            exit_code_ = 1;
            g_application_quit(G_APPLICATION(app_));
        }
        return 0;
    }
    // A second launch: it hands its arguments over and ends with status 0.
    if (!has_quiet_arg(args))
        show_main_window();
    return 0;
}

void Shell::begin_start() {
    if (start_begun_)
        return;
    start_begun_ = true;
    folder_ready_ = prepare_data_folder();
    if (!folder_ready_)
        return;
    BootOptions boot;
    boot.test_transport = options_.test_transport;
    boot.service_url = options_.service_url;
    booting_ = std::jthread([this, boot = std::move(boot)] {
        booted_.emplace(boot_engine(data_folder_, boot));
        if (options_.on_start_step)
            options_.on_start_step("engine");
    });
}

void Shell::make_window_view() {
    // Only reading the marker of a quiet start, which setup removes.
    std::error_code ec;
    if (!folder_ready_ || std::filesystem::exists(data_folder_ / "open-quietly", ec) ||
        has_quiet_arg(argv_))
        return;
    make_view_early();
}

void Shell::shut_unused_start() {
    if (booting_.joinable())
        booting_.join();
    if (booted_ && *booted_)
        (**booted_)->finish();
    booted_.reset();
}

void Shell::end_without_display(const char* display) {
    shut_unused_start();
    fmt::print(stderr, "Velmora could not start: the display \"{}\" could not be opened\n",
               display != nullptr ? display : "");
    spdlog::shutdown();
    std::exit(1);
}

bool Shell::prepare_data_folder() {
    auto folder = resolve_data_folder();
    if (!folder) {
        fmt::print(stderr, "Velmora could not start: there is no home folder\n");
        return false;
    }
    data_folder_ = *folder;
    std::error_code ec;
    std::filesystem::create_directories(data_folder_ / "logs", ec);
    if (ec || !std::filesystem::is_directory(data_folder_ / "logs")) {
        // Name what is in the way: the first part of the path that is there but no folder.
        std::filesystem::path blocked;
        std::filesystem::path part;
        for (const auto& piece : data_folder_ / "logs") {
            part /= piece;
            std::error_code kind;
            if (std::filesystem::exists(part, kind) && !std::filesystem::is_directory(part, kind)) {
                blocked = part;
                break;
            }
        }
        if (!blocked.empty()) {
            fmt::print(stderr, "Velmora could not start: {} is a file, where a folder must be\n",
                       blocked.string());
        } else {
            fmt::print(stderr, "Velmora could not start: {}: {}\n",
                       (data_folder_ / "logs").string(),
                       ec ? ec.message() : "it could not be made");
        }
        return false;
    }
    engine::start_logging(data_folder_ / "logs");
    engine::install_crash_hook(data_folder_);
    engine::log_target("velmora_app")->info("Velmora {} starts", app_config.version);
    return true;
}

bool Shell::setup(const std::vector<std::string>& args) {
    begin_start();
    if (!folder_ready_)
        return false;
    build_menubar();

    // The engine has been opening since the start-up; the window waits for it.
    booting_.join();
    auto booted = std::move(*booted_);
    booted_.reset();
    if (booted) {
        {
            std::lock_guard lock(engine_mutex_);
            engine_ = *booted;
        }
        start_mcp_server(*booted);
        // The app keeps running without a window while the engine runs (the tray shows it).
        g_application_hold(G_APPLICATION(app_));
        holding_ = true;
        build_tray();
        forwarder_ = spawn_event_forwarder(*booted);
        start_update_passes();
    } else {
        const CommandError& error = booted.error();
        engine::log_target("velmora_app")
            ->error("engine: {}: {}{}{}", error.code, error.message, error.detail ? " " : "",
                    error.detail.value_or(""));
        std::lock_guard lock(engine_mutex_);
        broken_ = error;
    }

    std::error_code ec;
    bool quiet = std::filesystem::remove(data_folder_ / "open-quietly", ec) || has_quiet_arg(args);
    if (!quiet) {
        show_main_window();
    } else if (!holding_) {
        // Without an engine there is no tray: a quiet start still keeps the process for a
        // later launch that shows the window.
        g_application_hold(G_APPLICATION(app_));
        holding_ = true;
    }
    return true;
}

void Shell::request_exit(int code) {
    // Quitting with the window open (Ctrl+Q, the menus) keeps its place like closing it does.
    save_window_state();
    if (auto e = engine())
        e->stop();
    exit_code_ = code;
    if (holding_) {
        holding_ = false;
        g_application_release(G_APPLICATION(app_));
    }
    g_application_quit(G_APPLICATION(app_));
}

void Shell::install_and_restart() {
    // Resolved before the install: once the file is replaced, the running program's link names
    // the old, deleted file.
    const auto exe = running_executable();
    auto held = updater_->take();
    if (held) {
        if (auto e = engine())
            e->stop();
        const MinisignKey* key = updater_->key();
        auto done = key != nullptr
                        ? install_update(*held, *key, exe)
                        : std::expected<void, std::string>(std::unexpected(std::string("no key")));
        if (!done)
            engine::log_target("velmora_app::update")
                ->error("update {}: {}", held->version, done.error());
    }
    restart_process(exe);
}

void Shell::restart_process(const std::filesystem::path& exe) {
    // The program that replaces this one finds its database whole, with no log to fold in.
    close_engine();
    core::log_sinks()->flush();
    // Give the single-instance name back first, so the new process becomes the first instance.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_))) {
        GVariant* answer = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", std::string(app_config.identifier).c_str()),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (answer)
            g_variant_unref(answer);
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    // The restarted program shows its window (it was asked for from the window: a rescue, a try
    // again, an update's restart band) unless the "open-quietly" marker says otherwise; a
    // "--quiet" of the login start would keep it hidden.
    std::vector<char*> args;
    for (auto& a : argv_) {
        if (a != "--quiet")
            args.push_back(a.data());
    }
    args.push_back(nullptr);
    ::execv(exe.c_str(), args.data());
    engine::log_target("velmora_app")->error("restart: {}: {}", exe.string(), std::strerror(errno));
    // No quiet start comes: the next start the user makes opens the window.
    std::error_code ec;
    std::filesystem::remove(data_folder_ / "open-quietly", ec);
    request_exit(1);
}

std::optional<std::string> Shell::set_login_item(bool on) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base = config != nullptr && *config == '/'
                                     ? std::filesystem::path(config)
                                     : std::filesystem::path(g_get_home_dir()) / ".config";
    auto entry = base / "autostart" / (std::string(app_config.identifier) + ".desktop");
    std::error_code ec;
    if (!on) {
        if (std::filesystem::exists(entry, ec)) {
            std::filesystem::remove(entry, ec);
            if (ec)
                return ec.message();
        }
        return std::nullopt;
    }
    if (auto written = core::write_whole_file(entry, autostart_entry(running_executable().string()),
                                              core::WholeFileOptions().making_folder());
        !written) {
        return written.error().message();
    }
    return std::nullopt;
}

void Shell::start_update_passes() {
    update_passes_ = core::Thread(core::kBackgroundStack, [first = options_.update_first,
                                                           every = options_.update_every](
                                                              std::stop_token stop) {
        if (!rest(stop, first))
            return;
        while (true) {
            Shell& shell = Shell::get();
            auto engine = shell.engine();
            if (engine && engine->settings().auto_update) {
                auto checked = shell.updater().check(
                    engine.get(), [&](const nlohmann::json& e) { shell.emit_engine_event(e); },
                    stop);
                if (!checked)
                    engine::log_target("velmora_app::update")->info("update: {}", checked.error());
            }
            engine.reset();  // the engine is not held while the pass waits for the next
            run_on_main([] {
                Shell& s = Shell::get();
                auto engine = s.engine();
                std::optional<bool> running;
                if (engine) {
                    if (auto status = engine->status())
                        running = status->running;
                }
                if (may_install_quietly(s.updater().ready_version().has_value(),
                                        s.has_main_window(), engine != nullptr, running)) {
                    // Without the marker the restarted app shows its window: no harm.
                    (void)core::write_whole_file(s.data_folder() / "open-quietly", "");
                    s.install_and_restart();
                }
            });
            if (!rest(stop, every))
                return;
        }
    });
}

void Shell::release_memory_later() {
    // A window closed again within the two seconds starts the wait over.
    memory_release_ = core::Thread(core::kBackgroundStack, [](std::stop_token stop) {
        if (!rest(stop, std::chrono::seconds(2)))
            return;
        if (auto e = Shell::get().engine())
            e->release_memory();
        core::give_back_free_memory();
    });
}

void Shell::stop_own_threads() {
    update_passes_.request_stop();
    memory_release_.request_stop();
    // The updater's pass ends its request at the stop; the release never waits for a busy
    // connection.
    if (update_passes_.joinable())
        update_passes_.join();
    if (memory_release_.joinable())
        memory_release_.join();
}

}  // namespace velmora::desktop
