#pragma once

#include <nlohmann/json.hpp>

#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/settings.hpp"

namespace velmora::engine {

// Deep merge: when both are objects, each member of the patch merges into the target's member
// of that name (added as null first when missing); otherwise the target becomes a copy of the
// patch. Null sets a member to null and never removes it.
void merge_json(nlohmann::ordered_json& target, const nlohmann::json& patch);

// The one way settings change: the patch is merged into the record in force, read back,
// normalised, stored under "settings" and only then put in force; then the Google Play route is
// built again, the workers are woken and {"type":"settings"} is sent. A password in the
// `playProxy` address is moved into the "play-proxy" secret before anything is stored. Updates
// are serialised whole, so the stored order is the order in force. A patch that does not read
// answers VALIDATION_FAILED and a failed store its storage error; either changes nothing.
ApiResult<Settings> update_settings(Engine& engine, const nlohmann::json& patch);

// Builds the Google Play route again from the settings in force and the "play-proxy" secret.
void apply_play_route(Engine& engine);

}  // namespace velmora::engine
