#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <system_error>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

// The settings file of a known AI client: "claude-desktop" ($XDG_CONFIG_HOME, or ~/.config,
// then Claude/claude_desktop_config.json) or "cursor" (~/.cursor/mcp.json); none for others.
std::optional<std::filesystem::path> ai_client_settings_file(std::string_view client);

// Writes the "velmora" entry ({"args":["--mcp"],"command":<this executable>}) under
// "mcpServers" of the client's settings file, keeping every other member. The user's file is
// copied to "<name>.before-velmora.json" first (an earlier copy is never replaced, so the
// original survives a second set-up), and the new content replaces the file whole (core's
// `write_whole_file`), keeping its permission bits. The file is read with the nesting limit of
// all outside JSON: a file that is not JSON, nests deeper, is not an object, is no plain file
// (a folder, a link that leads nowhere: the message names the file) is refused and left as it
// is. Answers {"backup": path or null, "file": path}.
ApiResult<nlohmann::json> setup_ai_client(std::string_view client);

// The same with the executable given (tests).
ApiResult<nlohmann::json> setup_ai_client(std::string_view client,
                                          const std::filesystem::path& executable);

}  // namespace velmora::engine
