#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/command_error.hpp"

namespace velmora::desktop {

// The answer of `open_csv` for a chosen file: {name, text} with the text decoded by its first
// bytes; VALIDATION_FAILED for a file over 20 MiB, the file error when it cannot be read.
std::expected<nlohmann::json, CommandError> read_csv_file(const std::filesystem::path& file);

// What a `save_file` call asks for: the proposed (cleaned) file name and the bytes to write.
struct SaveRequest {
    std::string name;
    std::string content;
};

// The request read from the command's arguments, or the refusal text ("invalid args for command
// save_file: ...").
std::expected<SaveRequest, std::string> read_save_request(const nlohmann::json& args);

// Writes the content to the chosen path, replacing a file there only once the whole content is
// written (a failure leaves it as it was; a link there stays and its file is replaced), and
// remembers the path as one saved here, so that `reveal_saved` may show it.
std::expected<void, CommandError> write_saved_file(const std::filesystem::path& path,
                                                   const std::string& content);

// Whether `path` names a file that `write_saved_file` wrote in this process.
bool was_saved_here(const std::filesystem::path& path);

}  // namespace velmora::desktop
