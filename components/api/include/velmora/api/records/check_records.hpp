#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/results/result_readers.hpp"
#include "velmora/engine/checks/alert_text.hpp"

// The JSON forms of the checking screens: failed checks, the size of a full round, the changes
// that can be undone and the recent alerts as the user reads them.
namespace velmora::api {

// {queryId, text, country, at, reason, hasOld}
nlohmann::json failed_check_json(const db::FailedCheck& failed);
// {id, at, label, by}
nlohmann::json undo_entry_json(const db::UndoEntry& entry);
// {at, title, body}
nlohmann::json alert_event_view_json(std::int64_t at, const engine::AlertText& text);

// What a full round of checks holds and how long the queued work takes.
struct Coverage {
    std::int64_t searches = 0;
    std::int64_t left = 0;
    // App Store searches a minute at the store client's current speed.
    double per_minute = 10;
};
// {searches, left, perMinute}; perMinute is null when it is not finite.
nlohmann::json coverage_json(const Coverage& coverage);

}  // namespace velmora::api
