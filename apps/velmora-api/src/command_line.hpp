#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::api_tool {

// Where the store or the online service answers come from.
struct Answers {
    enum class Kind { live, offline, fake };
    Kind kind = Kind::live;
    std::filesystem::path file;  // fake only
};

// What one run of the command does.
struct CommandLine {
    std::filesystem::path data;
    std::optional<std::string> tz;
    Answers store;
    Answers service;
    bool workers = false;
    bool events = false;
    // A clock that stands still at these Unix seconds (scripted runs); none: the computer's.
    std::optional<std::int64_t> now;
    enum class Mode { call, repl };
    Mode mode = Mode::repl;
    std::string method;
    // The call's arguments as given: JSON text, "-" for standard input, none for null.
    std::optional<std::string> args;
    // `--help`: print `help_text()` and end, before anything opens; nothing else is read.
    bool help = false;
};

// The usage text printed for a command line that does not read.
std::string_view usage();

// The usage text and what each option does, printed for `--help`.
std::string_view help_text();

// Reads the arguments after the program name; the reason as text when they do not read.
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args);

}  // namespace velmora::api_tool
