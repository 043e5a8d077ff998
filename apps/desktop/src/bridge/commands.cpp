// The fifteen commands of the bridge: `call` to the engine, and the desktop services.
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "bridge/command_error.hpp"
#include "bridge/file_commands.hpp"
#include "rules/file_rules.hpp"
#include "rules/web_rules.hpp"
#include "shell/file_dialog.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "update/updater.hpp"

namespace velmora::desktop {

namespace {

using Reply = std::function<void(const nlohmann::json&, bool)>;
using TextReply = std::function<void(std::string)>;

// The second argument of a reply tells success from failure; here it is false and the value is the
// error object.
void fail(const Reply& reply, const CommandError& error) {
    reply(command_error_json(error), false);
}

// Opens a path or address with the user's default application.
std::optional<std::string> open_with_default(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        // The error's text belongs to GLib, so it is copied before the error is freed.
        std::string text = error ? error->message : "the address could not be opened";
        g_clear_error(&error);
        return text;
    }
    return std::nullopt;
}

std::string file_uri(const std::filesystem::path& path) {
    // GLib needs an absolute path here and gives null for a relative one, which becomes an empty
    // text. The returned string is the caller's to free.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

// Shows the file in the file manager (selected), else opens its folder.
std::optional<std::string> reveal_file(const std::filesystem::path& path) {
    GError* error = nullptr;
    // Gives null when there is no session bus; the folder is then opened instead.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus != nullptr) {
        std::string uri = file_uri(path);
        const gchar* uris[] = {uri.c_str(), nullptr};
        // Blocks until the file manager answers, for 3000 milliseconds at the longest. The list of
        // addresses has to end with a null pointer, because the "^as" format finds its length that
        // way.
        GVariant* answer = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
        g_object_unref(bus);
        if (answer != nullptr) {
            g_variant_unref(answer);
            return std::nullopt;
        }
        // Cleared without being reported, since a file manager that lacks this interface is no
        // failure yet: opening the folder below decides the outcome.
        g_clear_error(&error);
    }
    return open_with_default(file_uri(path.parent_path()));
}

void command_call(nlohmann::json args, const Reply& reply, const TextReply& reply_text) {
    // Arguments of the wrong shape are answered with a bare string, while failures of the engine
    // come as an object with code and message.
    if (!args.contains("method") || !args["method"].is_string() || !args.contains("args")) {
        reply(nlohmann::json("invalid args for command call: method and args are required"), false);
        return;
    }
    // The task takes its own copies of both replies and owns the arguments, because this function
    // returns before the work is done.
    spawn_task([args = std::move(args), reply, reply_text] {
        Shell& shell = Shell::get();
        auto engine = shell.engine_or_error();
        if (!engine)
            return fail(reply, engine.error());
        const std::string method = args["method"].get<std::string>();
        const nlohmann::json& call_args = args["args"];
        // The start with the computer is also a setting of the desktop, so the login item is
        // changed before the engine stores the flag. If that fails, the engine is not called and
        // the stored setting keeps its old value. Other settings calls, and a flag that is not a
        // boolean, go straight to the engine.
        if (method == "settings.set" && call_args.is_object()) {
            auto flag = call_args.find("startWithComputer");
            if (flag != call_args.end() && flag->is_boolean()) {
                if (auto error = shell.set_login_item(flag->get<bool>()))
                    return fail(reply, internal_command_error(*error));
            }
        }
        // With a text reply the engine's answer is passed on as text rather than as a JSON value.
        // Errors still go through the ordinary reply.
        if (reply_text) {
            auto text = (*engine)->call_text(method, call_args);
            if (!text)
                return fail(reply, text.error());
            return reply_text(std::move(*text));
        }
        auto answer = (*engine)->call(method, call_args);
        if (!answer)
            return fail(reply, answer.error());
        reply(*answer, true);
    });
}

void command_open_csv(const Reply& reply) {
    run_file_dialog({GTK_FILE_CHOOSER_ACTION_OPEN, std::nullopt, true, false},
                    [reply](std::optional<std::string> path) {
                        // A cancelled dialog is no error: the UI gets null with success.
                        if (!path)
                            return reply(nullptr, true);
                        // The file is read in a task of its own, with a copy of the path, because
                        // the dialog's callback ends before the reading does.
                        spawn_task([reply, path = *path] {
                            auto read = read_csv_file(path);
                            if (!read)
                                return fail(reply, read.error());
                            reply(*read, true);
                        });
                    });
}

void command_save_file(const nlohmann::json& args, const Reply& reply) {
    // The request is checked before the dialog opens, so the user is not asked for a place for
    // something that cannot be saved.
    auto request = read_save_request(args);
    if (!request)
        return reply(nlohmann::json(request.error()), false);
    run_file_dialog(
        {GTK_FILE_CHOOSER_ACTION_SAVE, request->name, false, true},
        [reply, content = std::move(request->content)](std::optional<std::string> path) {
            if (!path)
                return reply(nullptr, true);
            // The content is copied into the task, as the callback that holds it may be gone by
            // the time the file is written.
            spawn_task([reply, content, path = *path] {
                if (auto written = write_saved_file(path, content); !written)
                    return fail(reply, written.error());
                // Answers the path the user chose, so that the UI can name the file or ask to have
                // it shown.
                reply(path, true);
            });
        });
}

void command_reveal_saved(const nlohmann::json& args, const Reply& reply) {
    if (!args.contains("path") || !args["path"].is_string()) {
        return reply(nlohmann::json("invalid args for command reveal_saved: path is required"),
                     false);
    }
    std::filesystem::path wanted(args["path"].get<std::string>());
    // The path comes from the page, so it has to pass this check before anything on the disk is
    // looked up or opened.
    if (!was_saved_here(wanted))
        return fail(reply, internal_command_error("not a file saved here"));
    std::error_code ec;
    // Resolves links and relative parts into an absolute path, which file_uri needs. It fails when
    // the file no longer exists, for example after the user deleted it.
    auto real = std::filesystem::canonical(wanted, ec);
    if (ec)
        return fail(reply, internal_command_error(ec.message()));
    if (auto error = reveal_file(real))
        return fail(reply, internal_command_error(*error));
    reply(nullptr, true);
}

void command_show_folder(const nlohmann::json& args, const Reply& reply) {
    if (!args.contains("which") || !args["which"].is_string()) {
        return reply(nlohmann::json("invalid args for command show_folder: which is required"),
                     false);
    }
    Shell& shell = Shell::get();
    std::string which = args["which"].get<std::string>();
    std::filesystem::path folder;
    // The backup folder is known to the engine, so this choice fails without one. A value other
    // than "backups" and "logs" shows the data folder itself.
    if (which == "backups") {
        auto engine = shell.engine_or_error();
        if (!engine)
            return fail(reply, engine.error());
        folder = (*engine)->backup_folder();
    } else {
        // The data folder and its logs are the shell's own: they are shown with or without an
        // engine (the rescue and could-not-open screens send the user there).
        folder = which == "logs" ? shell.data_folder() / "logs" : shell.data_folder();
    }
    std::error_code ec;
    // Creates a folder that is not there yet, such as logs before the first one is written. A
    // folder that already exists leaves the error code clear.
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail(reply, file_error(ec.value(), ec.message()));
    // The folder's program is started on the window's display (its start is announced there).
    // GTK's own way to show an address can answer before it knows, and then tells nothing of a
    // failure.
    GError* error = nullptr;
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
    const bool shown = g_app_info_launch_default_for_uri(file_uri(folder).c_str(),
                                                         G_APP_LAUNCH_CONTEXT(context), &error);
    // Released before the outcome is looked at, so that both paths below give it back.
    g_object_unref(context);
    if (!shown) {
        std::string detail = error != nullptr ? error->message : "the folder could not be shown";
        g_clear_error(&error);
        // The place itself, so that the user can go there another way.
        return fail(reply, {"INTERNAL", "The folder could not be shown. It is " + folder.string(),
                            std::move(detail), std::nullopt});
    }
    reply(nullptr, true);
}

void command_close_window(const nlohmann::json& args, const Reply& reply) {
    if (!args.contains("keep") || !args["keep"].is_boolean()) {
        return reply(nlohmann::json("invalid args for command close_window: keep is required"),
                     false);
    }
    Shell& shell = Shell::get();
    auto engine = shell.engine_or_error();
    if (!engine)
        return fail(reply, engine.error());
    bool keep = args["keep"].get<bool>();
    // Both settings are stored before the window goes. If that fails, the window stays and the UI
    // can show the error.
    if (auto done = (*engine)->update_settings({{"keepRunning", keep}, {"closeAsked", true}});
        !done) {
        return fail(reply, done.error());
    }
    // Answered before the window is destroyed or the exit begins, while the page that asked is
    // still there.
    reply(nullptr, true);
    // With keep true the window goes and the program runs on; with false the whole program is
    // asked to end with exit code 0.
    if (keep) {
        shell.destroy_main_window();
    } else {
        shell.request_exit(0);
    }
}

}  // namespace

// Picks the command by its name and answers through the reply, either at once or later from a task
// or dialog. The view is used by the zoom command, and the text reply by the engine call.
void dispatch_command(const std::string& name, nlohmann::json args, WebKitWebView* view,
                      Reply reply, TextReply reply_text) {
    Shell& shell = Shell::get();
    // Anything but an object becomes an empty one, so the lookups by key below work and a missing
    // argument gets its command's own message.
    if (!args.is_object())
        args = nlohmann::json::object();
    if (name == "call") {
        command_call(std::move(args), reply, reply_text);
    } else if (name == "zoom") {
        if (!args.contains("to") || !args["to"].is_number()) {
            return reply(nlohmann::json("invalid args for command zoom: to is required"), false);
        }
        // The level is clamped first, so a value out of range is still answered as success.
        webkit_web_view_set_zoom_level(view, clamp_zoom(args["to"].get<double>()));
        reply(nullptr, true);
    } else if (name == "rescue") {
        // A path that is missing or not a string is passed on as no path. The data folder is
        // resolved here without asking for an engine, so the list of backups can be had when the
        // engine did not open.
        std::optional<std::string> path;
        if (auto p = args.find("path"); p != args.end() && p->is_string())
            path = p->get<std::string>();
        auto folder = resolve_data_folder();
        if (!folder)
            return fail(reply, internal_command_error("there is no home folder"));
        auto list = rescue_backups(*folder, path);
        if (!list)
            return fail(reply, list.error());
        reply(*list, true);
    } else if (name == "restart") {
        shell.install_and_restart();
    } else if (name == "open_csv") {
        command_open_csv(reply);
    } else if (name == "open_link") {
        if (!args.contains("url") || !args["url"].is_string()) {
            return reply(nlohmann::json("invalid args for command open_link: url is required"),
                         false);
        }
        // What gets opened is the link this check returns, not the text the page sent. A forbidden
        // link has its own code, and other refusals become INTERNAL with the reason as detail.
        auto link = checked_link(args["url"].get<std::string>());
        if (!link) {
            if (link.error().kind == LinkRefusal::forbidden) {
                return fail(reply, {"FORBIDDEN", "That link cannot be opened.", {}, {}});
            }
            return fail(reply, internal_command_error(link.error().text));
        }
        if (auto error = open_with_default(*link))
            return fail(reply, internal_command_error(*error));
        reply(nullptr, true);
    } else if (name == "save_file") {
        command_save_file(args, reply);
    } else if (name == "next_page") {
        // The steady clock does not jump when the system time is changed, so ages measured with it
        // stay right.
        reply(shell.next().take(std::chrono::steady_clock::now()), true);
    } else if (name == "show_folder") {
        command_show_folder(args, reply);
    } else if (name == "look_update") {
        spawn_task([reply] {
            Shell& s = Shell::get();
            auto engine = s.engine_or_error();
            if (!engine) {
                // This command reports failures as plain text, not as an object: code and message
                // are joined, as in "DATA_DAMAGED: The data file could not be opened."
                return reply(nlohmann::json(engine.error().code + ": " + engine.error().message),
                             false);
            }
            // Events of the check are passed on to the UI through the shell, and the quit token
            // lets the check learn that the program is ending.
            auto checked = s.updater().check(
                engine->get(), [&](const nlohmann::json& e) { s.emit_engine_event(e); },
                s.quit_token());
            if (!checked)
                return reply(nlohmann::json(checked.error()), false);
            // A finished check has two outcomes: a value when there is something to report, and
            // null when there is not.
            reply(*checked ? nlohmann::json(**checked) : nlohmann::json(nullptr), true);
        });
    } else if (name == "reveal_saved") {
        command_reveal_saved(args, reply);
    } else if (name == "close_window") {
        command_close_window(args, reply);
    } else if (name == "update_ready") {
        // Null when no version is ready.
        auto version = shell.updater().ready_version();
        reply(version ? nlohmann::json(*version) : nlohmann::json(nullptr), true);
    } else if (name == "choose_folder") {
        run_file_dialog({GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::nullopt, false, false},
                        [reply](std::optional<std::string> path) {
                            // A cancelled choice answers null with success, as in the other
                            // dialogs.
                            reply(path ? nlohmann::json(*path) : nlohmann::json(nullptr), true);
                        });
    } else if (name == "ask_notifications") {
        // Answers true at once; nothing is asked of the desktop here.
        reply(true, true);
    } else {
        // An unknown name is answered with a failure, so the caller is not left waiting.
        reply(nlohmann::json("command " + name + " not found"), false);
    }
}

}  // namespace velmora::desktop
