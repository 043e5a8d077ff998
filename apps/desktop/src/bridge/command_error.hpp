#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velmora::desktop {

// An error the UI receives from a command: a code, a message shown unchanged, and optionally a
// detail and a time (Unix seconds) to retry at.
struct CommandError {
    std::string code;
    std::string message;
    std::optional<std::string> detail;
    std::optional<std::int64_t> retry_at;

    bool operator==(const CommandError&) const = default;
};

// {code, message[, detail][, retryAt]}: keys without a value are left out, never null.
nlohmann::json command_error_json(const CommandError& error);

// INTERNAL "That did not work." with the failing part's text as detail.
CommandError internal_command_error(std::string detail);

// The file errors: DISK_FULL for a full disk, else INTERNAL with the system's text.
CommandError file_error(int errno_value, std::string text);

// The error of a command while the engine has neither started nor failed.
CommandError engine_not_ready_error();

}  // namespace velmora::desktop
