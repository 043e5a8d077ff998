#pragma once

#include <optional>
#include <string_view>

#include "velmora/engine/host/engine.hpp"

namespace velmora::api {

// Records what an AI client just did ("connected", or "used " and a tool's title): stored under
// the settings key `ai_seen` as [client,text,at], kept in the engine, then the "ai" event is
// sent. A failed store is dropped; the engine's copy and the event still happen.
void note_ai_seen(engine::Engine& engine, std::string_view client, std::string_view text);

// The stored last activity (`ai_seen`); none when absent, unreadable or not [client,text,at].
std::optional<engine::AiActivity> load_ai_seen(engine::Engine& engine);

}  // namespace velmora::api
