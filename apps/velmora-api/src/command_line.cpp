/*
 * Turns the words after the program name into a CommandLine, or into a text saying why they do not
 * read. One index walks the arguments from left to right, and options that take a value move it
 * on, so options come first and the command comes last. The walk ends at the command, and what
 * must be present or absent is checked after it. The usage text is held once and reused as the
 * start of the help text.
 */
#include "command_line.hpp"

#include <fmt/format.h>

#include <charconv>

namespace velmora::api_tool {
namespace {

// The flag is passed in only so that the message can name it, since --store and --service share
// this reader. The file is not opened here, so a wrong path is still accepted at this point.
std::expected<Answers, std::string> read_answers(std::string_view flag, std::string_view value) {
    Answers answers;
    if (value == "live")
        return answers;
    if (value == "offline") {
        answers.kind = Answers::Kind::offline;
        return answers;
    }
    // "fake:" is 5 characters long, so the size test refuses a bare "fake:" with no file name.
    // "fake:a.json" gives the file "a.json".
    if (value.starts_with("fake:") && value.size() > 5) {
        answers.kind = Answers::Kind::fake;
        answers.file = std::string(value.substr(5));
        return answers;
    }
    return std::unexpected(
        fmt::format("{} takes live, offline or fake:FILE, not \u201c{}\u201d", flag, value));
}

}  // namespace

std::string_view usage() {
    return "usage: velmora-api --data DIR [--tz ZONE] [--store live|offline|fake:FILE]\n"
           "                   [--service live|offline|fake:FILE] [--workers] [--events]\n"
           "                   [--now UNIX_SECONDS] (call METHOD ['ARGS_JSON'|-] | repl)\n";
}

std::string_view help_text() {
    // The returned view points into this string, so it must be static to outlive the call. It is
    // built once, on the first call.
    static const std::string text =
        std::string(usage()) +
        "\n"
        "Drives the engine through its one request entry, without a window.\n"
        "\n"
        "  --data DIR        the data folder (made when missing); log lines go to DIR/logs/\n"
        "  --tz ZONE         the time zone of local days and times, e.g. UTC\n"
        "  --store S         live (the default): the real App Store and Google Play;\n"
        "                    offline: every store request finds no connection;\n"
        "                    fake:FILE: the answers of FILE's \"store\" member\n"
        "  --service S       live (the default): the real online service; offline: every\n"
        "                    request finds it unreachable; fake:FILE: FILE's \"service\" member\n"
        "                    With both live (the defaults) the secrets are the app's own\n"
        "                    entries in your keyring (Secret Service, \"app.velmora.app\"; the\n"
        "                    AI access token and the device key are made there when missing)\n"
        "                    and the battery is read; any other run keeps its secrets in\n"
        "                    memory and counts as on mains power.\n"
        "  --workers         runs the six source workers, so queued checks are done\n"
        "  --events          writes every engine event to standard error, one JSON line each\n"
        "  --now SECONDS     a clock that stands still at these Unix seconds\n"
        "  --help, -h        prints this and ends\n"
        "\n"
        "call METHOD ['ARGS_JSON'|-] runs one operation and prints its answer (exit 0) or\n"
        "its error (exit 1); repl reads one {\"method\",\"args\"} request a line. A command\n"
        "line that does not read exits 2. See apps/velmora-api/README.md.\n";
    return text;
}

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args) {
    CommandLine line;
    bool have_data = false;
    bool have_mode = false;
    std::size_t i = 0;
    // Moves the shared index onto the value, so the loop's own ++i then steps past it. With "--tz
    // UTC call" and i at 0, it returns "UTC" and leaves i at 1, and the loop goes on at "call".
    // The next word is taken whatever it looks like, even when it starts with "--".
    auto value_of = [&](std::string_view flag) -> std::expected<std::string_view, std::string> {
        if (i + 1 >= args.size())
            return std::unexpected(fmt::format("{} needs a value", flag));
        return args[++i];
    };
    // Setting have_mode ends the loop only after the ++i of that round, so i is then the index of
    // the first word after the command. The check for leftover words relies on this.
    for (; i < args.size() && !have_mode; ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Asked for among the options, it is all that is done; what else is given is not
            // read.
            CommandLine help;
            // A fresh CommandLine is returned, so options read earlier are dropped and the check
            // for --data is not reached.
            help.help = true;
            return help;
        }
        if (arg == "--data") {
            auto value = value_of(arg);
            if (!value)
                return std::unexpected(value.error());
            if (value->empty())
                return std::unexpected("--data needs a folder");
            line.data = std::string(*value);
            have_data = true;
        } else if (arg == "--tz") {
            auto value = value_of(arg);
            if (!value)
                return std::unexpected(value.error());
            line.tz = std::string(*value);
        } else if (arg == "--store" || arg == "--service") {
            auto value = value_of(arg);
            if (!value)
                return std::unexpected(value.error());
            auto answers = read_answers(arg, *value);
            if (!answers)
                return std::unexpected(answers.error());
            (arg == "--store" ? line.store : line.service) = *answers;
        } else if (arg == "--workers") {
            line.workers = true;
        } else if (arg == "--events") {
            line.events = true;
        } else if (arg == "--now") {
            auto value = value_of(arg);
            if (!value)
                return std::unexpected(value.error());
            std::int64_t secs = 0;
            // from_chars stops at the first character that does not fit and does not count that as
            // an error, so the end pointer is compared too: "12x" is refused although 12 was read.
            // Empty text and numbers too large for 64 bits set ec. Zero is accepted, negative
            // numbers are not.
            auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), secs);
            if (ec != std::errc() || end != value->data() + value->size() || secs < 0)
                return std::unexpected(
                    fmt::format("--now takes Unix seconds, not \u201c{}\u201d", *value));
            line.now = secs;
        } else if (arg == "call") {
            if (i + 1 >= args.size())
                return std::unexpected("call needs a METHOD");
            line.mode = CommandLine::Mode::call;
            line.method = std::string(args[++i]);
            // The word after METHOD is taken as its arguments without being looked at, so an
            // option placed there is not read as one. Without that word args stays unset, which
            // differs from an empty string.
            if (i + 1 < args.size())
                line.args = std::string(args[++i]);
            have_mode = true;
        } else if (arg == "repl") {
            line.mode = CommandLine::Mode::repl;
            have_mode = true;
        } else {
            return std::unexpected(fmt::format("unknown argument \u201c{}\u201d", arg));
        }
    }
    // An empty command line is told about --data first, because this check comes before the one
    // for the command.
    if (!have_data)
        return std::unexpected("--data DIR is required");
    if (!have_mode)
        return std::unexpected("say call METHOD or repl");
    if (i < args.size())
        return std::unexpected(fmt::format("unexpected \u201c{}\u201d after the command", args[i]));
    return line;
}

}  // namespace velmora::api_tool
