#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// The version of a configuration object: its "version" as a signed 64-bit integer, else 0.
std::int64_t config_version(const nlohmann::json& config);

// The sync loop's configuration step: fetches GET /v1/config unsigned, checks its signature with
// the built-in configuration key, and applies a configuration whose version is higher than the
// stored one (page-reading rules and speed into the store client, stored under "config", then
// the "config" event). Nothing published (NOT_FOUND) is a success. A signed payload that does not
// read as JSON with the nesting limit of all outside JSON fails VALIDATION_FAILED with the
// reader's reason as detail, and nothing of it is applied or stored.
ApiResult<void> run_config_step(Engine& engine);

}  // namespace velmora::engine
