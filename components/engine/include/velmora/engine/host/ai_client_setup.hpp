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
// original survives a second set-up), the new content is written to "<name>.velmora-part",
// flushed to disk and renamed over the file. Answers {"backup": path or null, "file": path}.
ApiResult<nlohmann::json> setup_ai_client(std::string_view client);

// The same with the executable given (tests).
ApiResult<nlohmann::json> setup_ai_client(std::string_view client,
                                          const std::filesystem::path& executable);

// Creates `destination` anew (removing what is there) with `bytes` and the permission bits of
// `mode_source` (0600 when it has none), flushed to disk.
std::error_code write_new_file(const std::filesystem::path& destination, std::string_view bytes,
                               const std::filesystem::path& mode_source);

}  // namespace velmora::engine
