#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::engine {

// The application's identifier: the data folder's name and the secret service name.
inline constexpr std::string_view kAppId = "app.velmora.app";
// The application's version.
inline constexpr std::string_view kAppVersion = "0.1.12";

// The operating system's version: VERSION_ID of `os_release` (normally /etc/os-release), only
// its ASCII digits and dots, at most 40 of them, dots trimmed at both ends; empty when it
// cannot be read.
std::string os_version(const std::filesystem::path& os_release = "/etc/os-release");

// The data folder: $XDG_DATA_HOME/app.velmora.app, or ~/.local/share/app.velmora.app when that
// variable is unset, empty or not absolute. The one place the shell, the engine and the MCP
// bridge learn it.
std::filesystem::path data_folder();

// The user's configuration folder: $XDG_CONFIG_HOME, or ~/.config.
std::filesystem::path config_folder();

// The home folder: $HOME, else the user's entry of the password database; empty when neither
// gives one.
std::filesystem::path home_folder();

// The running executable's path as the system reports it (/proc/self/exe).
std::expected<std::filesystem::path, std::error_code> executable_path();

}  // namespace velmora::engine
