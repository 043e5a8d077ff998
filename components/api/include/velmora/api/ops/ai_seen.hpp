#pragma once

#include <optional>
#include <string_view>

#include "velmora/engine/host/engine.hpp"

namespace velmora::api {

// Records what an AI client just did ("connected", or "used " and a tool's title): kept in the
// engine, the "ai" event sent, and stored under the settings key `ai_seen` as [client,text,at]
// off the caller's thread (store_setting_later), so it never waits for the database's writer;
// the newest is stored before the engine stops. A failed store is dropped.
void note_ai_seen(engine::Engine& engine, std::string_view client, std::string_view text);

// The stored last activity (`ai_seen`); none when absent, unreadable or not [client,text,at].
std::optional<engine::AiActivity> load_ai_seen(engine::Engine& engine);

}  // namespace velmora::api
