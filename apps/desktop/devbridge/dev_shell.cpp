/*
 * Answers the shell's commands without a desktop and keeps a record the harness can read. run()
 * logs the command in state_, then matches its name in a chain of ifs; "call" goes on to call(),
 * which passes method and args to the engine. Commands that would open a file dialog take the next
 * queued answer instead. mutex_ guards state_ and dialogs_ and is held just for short steps, so
 * commands from several server threads can overlap.
 */
#include "dev_shell.hpp"

#include "bridge/file_commands.hpp"
#include "rules/file_rules.hpp"
#include "rules/web_rules.hpp"
#include "velmora/api/dispatch/dispatch.hpp"

namespace velmora::devbridge {

namespace {

using desktop::CommandError;
using nlohmann::json;

CommandAnswer failed(const CommandError& error) {
    return {400, desktop::command_error_json(error)};
}

CommandAnswer refused(std::string text) {
    return {400, json(std::move(text))};
}

CommandAnswer answered(json value) {
    return {200, std::move(value)};
}

}  // namespace

// Locks mutex_ itself, so a caller must not hold it. The key has to name a list: an unknown key
// starts as null and push_back makes it an array, but "zoom" holds a number, on which push_back
// throws.
void DevShell::note(std::string_view key, json value) {
    std::lock_guard lock(mutex_);
    state_[std::string(key)].push_back(std::move(value));
}

// An empty queue and a queued null both come back as nullopt, so callers treat either as a
// cancelled dialog.
std::optional<std::string> DevShell::next_dialog() {
    std::lock_guard lock(mutex_);
    if (dialogs_.empty())
        return std::nullopt;
    auto path = std::move(dialogs_.front());
    dialogs_.pop_front();
    return path;
}

void DevShell::answer_dialogs(const json& paths) {
    std::lock_guard lock(mutex_);
    // New answers replace what was left over. ["/a.csv", null, 5] queues one path and two cancels,
    // since whatever is not text counts as null.
    dialogs_.clear();
    if (!paths.is_array())
        return;
    for (const auto& p : paths)
        dialogs_.push_back(p.is_string() ? std::optional(p.get<std::string>()) : std::nullopt);
}

json DevShell::state() const {
    json out;
    {
        std::lock_guard lock(mutex_);
        // The copy is taken under the lock and the rest is added to the copy after it is released,
        // so mutex_ is not held while DevEngine takes its own.
        out = state_;
    }
    out["notifications"] = engine_.notifications();
    out["operations"] = json::array();
    for (auto name : api::operation_names()) {
        if (api::operation_available(name))
            out["operations"].push_back(name);
    }
    out["restarts"] = engine_.restarts();
    return out;
}

CommandAnswer DevShell::call(const json& body) {
    if (!body.is_object() || !body.contains("method") || !body["method"].is_string() ||
        !body.contains("args"))
        return refused("invalid args for command call: method and args are required");
    const std::string method = body["method"].get<std::string>();
    const json& args = body["args"];
    // Noted before the engine is asked for, so calls that fail are in the record too; malformed
    // ones do not reach this list.
    note("calls", method);
    auto engine = engine_.engine_or_error();
    if (!engine)
        return failed(engine.error());
    if (method == "settings.set" && args.is_object()) {
        // The login item is the desktop's: the bridge only records the choice.
        if (auto flag = args.find("startWithComputer"); flag != args.end() && flag->is_boolean()) {
            std::lock_guard lock(mutex_);
            state_["loginItem"] = *flag;
        }
    }
    auto answer = (*engine)->call(method, args);
    if (!answer)
        return failed(answer.error());
    return answered(std::move(*answer));
}

CommandAnswer DevShell::run(std::string_view name, json args) {
    // The commands below look keys up with find and contains, so anything but an object becomes {}
    // and then fails the check for its missing argument where one is required.
    if (!args.is_object())
        args = json::object();
    note("commands", json{{"name", name}, {"args", args}});
    if (name == "call")
        return call(args);
    if (name == "zoom") {
        if (!args.contains("to") || !args["to"].is_number())
            return refused("invalid args for command zoom: to is required");
        std::lock_guard lock(mutex_);
        state_["zoom"] = desktop::clamp_zoom(args["to"].get<double>());
        return answered(nullptr);
    }
    if (name == "rescue") {
        std::optional<std::string> path;
        if (auto p = args.find("path"); p != args.end() && p->is_string())
            path = p->get<std::string>();
        auto list = desktop::rescue_backups(engine_.data_folder(), path);
        if (!list)
            return failed(list.error());
        return answered(std::move(*list));
    }
    if (name == "restart") {
        // A boot that fails is not reported here; the next command that needs the engine answers
        // with its error.
        engine_.restart();
        return answered(nullptr);
    }
    if (name == "open_csv") {
        auto path = next_dialog();
        if (!path)
            return answered(nullptr);
        auto read = desktop::read_csv_file(*path);
        if (!read)
            return failed(read.error());
        return answered(std::move(*read));
    }
    if (name == "open_link") {
        if (!args.contains("url") || !args["url"].is_string())
            return refused("invalid args for command open_link: url is required");
        auto link = desktop::checked_link(args["url"].get<std::string>());
        if (!link) {
            // Only a forbidden link gets its own code; any other refusal goes out as an internal
            // error with its text.
            if (link.error().kind == desktop::LinkRefusal::forbidden)
                return failed({"FORBIDDEN", "That link cannot be opened.", {}, {}});
            return failed(desktop::internal_command_error(link.error().text));
        }
        note("links", *link);
        return answered(nullptr);
    }
    if (name == "save_file") {
        auto request = desktop::read_save_request(args);
        if (!request)
            return refused(request.error());
        // The dialog answer is taken after the request has been read, so a malformed request does
        // not use one up.
        auto path = next_dialog();
        if (!path)
            return answered(nullptr);
        if (auto written = desktop::write_saved_file(*path, request->content); !written)
            return failed(written.error());
        return answered(*path);
    }
    if (name == "next_page")
        return answered(engine_.pending_page().take(std::chrono::steady_clock::now()));
    if (name == "show_folder") {
        if (!args.contains("which") || !args["which"].is_string())
            return refused("invalid args for command show_folder: which is required");
        note("folders", args["which"]);
        return answered(nullptr);
    }
    if (name == "look_update" || name == "update_ready")
        return answered(nullptr);
    if (name == "reveal_saved") {
        if (!args.contains("path") || !args["path"].is_string())
            return refused("invalid args for command reveal_saved: path is required");
        if (!desktop::was_saved_here(args["path"].get<std::string>()))
            return failed(desktop::internal_command_error("not a file saved here"));
        note("folders", args["path"]);
        return answered(nullptr);
    }
    if (name == "close_window") {
        if (!args.contains("keep") || !args["keep"].is_boolean())
            return refused("invalid args for command close_window: keep is required");
        auto engine = engine_.engine_or_error();
        if (!engine)
            return failed(engine.error());
        if (auto done = (*engine)->update_settings(
                {{"keepRunning", args["keep"].get<bool>()}, {"closeAsked", true}});
            !done)
            return failed(done.error());
        return answered(nullptr);
    }
    if (name == "choose_folder") {
        auto path = next_dialog();
        return answered(path ? json(*path) : json(nullptr));
    }
    if (name == "ask_notifications")
        return answered(true);
    return refused("command " + std::string(name) + " not found");
}

}  // namespace velmora::devbridge
