#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// Gives a search job up in one write transaction: the query's failure row (time now and the
// reason the user reads) is written or replaced, and the job is finished as failed, not shared.
DbResult<void> give_up_search_job(Db& db, std::int64_t job_id, std::int64_t query_id,
                                  std::string_view reason);

// Stores the slowed sources' text under the settings key "slowed" in a write transaction of its
// own.
DbResult<void> save_slowed_text(Db& db, std::string_view text);

// One unsent alert event as the delivery pass reads it. `event` and `channels` are none when the
// stored text does not read (the event not a JSON object, the channels not a list of texts), so
// the pass can skip that row without losing the others.
struct UnsentAlertRow {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::optional<std::int64_t> product_id;
    std::optional<nlohmann::json> event;
    std::optional<std::vector<std::string>> channels;
};

// The oldest unsent events, oldest first by id, at most `limit` (below 1: none).
DbResult<std::vector<UnsentAlertRow>> unsent_alert_rows(Db& db, std::int64_t limit);

}  // namespace velmora::db
