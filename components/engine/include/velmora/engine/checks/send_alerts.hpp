#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// The most events one e-mail or Telegram message carries, and the most rows one pass reads.
inline constexpr std::size_t kEventsPerMessage = 100;
inline constexpr std::int64_t kRowsPerPass = 500;

// The events as one JSON array, each unchanged.
nlohmann::json alert_events_json(const std::vector<nlohmann::json>& events);

// Delivers the unsent alert events: e-mail and Telegram as outbox messages of at most 100
// events each (when remote alerts are on), the computer's share as one "notify" event, every
// row read marked sent, and the online-service sync woken. With `when` "day" or "week" only the
// digest call sends. Passes run one at a time.
ApiResult<void> send_alerts(Engine& engine, bool digest);

}  // namespace velmora::engine
