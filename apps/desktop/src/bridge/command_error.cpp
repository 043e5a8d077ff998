/*
 * Builds the errors that commands answer with and turns them into the JSON the UI reads. Code and
 * message are fixed texts in the builders, while the varying system text goes into the detail.
 */
#include "bridge/command_error.hpp"

#include <cerrno>

namespace velmora::desktop {

nlohmann::json command_error_json(const CommandError& error) {
    nlohmann::json out = {{"code", error.code}, {"message", error.message}};
    if (error.detail) {
        out["detail"] = *error.detail;
    }
    // Stored as retry_at but sent under the camel-case key retryAt.
    if (error.retry_at) {
        out["retryAt"] = *error.retry_at;
    }
    return out;
}

CommandError internal_command_error(std::string detail) {
    return {"INTERNAL", "That did not work.", std::move(detail), std::nullopt};
}

CommandError file_error(int errno_value, std::string text) {
    // A used-up disk quota counts as a full disk, since freeing space helps in both cases.
    if (errno_value == ENOSPC || errno_value == EDQUOT) {
        return {"DISK_FULL", "The disk is full. Free some space and try again.", std::nullopt,
                std::nullopt};
    }
    return {"INTERNAL", "Something went wrong here. Nothing was lost.", std::move(text),
            std::nullopt};
}

CommandError engine_not_ready_error() {
    return {"DATA_DAMAGED", "The data file could not be opened.", std::nullopt, std::nullopt};
}

}  // namespace velmora::desktop
