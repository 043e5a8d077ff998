#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// How long stored alert events are kept: 120 days.
inline constexpr std::int64_t kAlertEventKeepSecs = 120 * 86400;

// The most unsent events one delivery pass reads.
inline constexpr std::int64_t kUnsentAlertBatch = 500;

// One stored alert event as the delivery reads it.
struct StoredAlertEvent {
    std::int64_t id = 0;
    // Unix seconds of the insert.
    std::int64_t at = 0;
    std::optional<std::int64_t> product_id;
    // The event object (its `type` and the members of that type).
    nlohmann::json event;
    // The channel names the rule selected when the event was stored, in stored order.
    std::vector<std::string> channels;
};

// Stores one alert event once per key and local day: the stored key is `key`, ":" and the local
// day number of the connection clock's now (so "review:812" stored on day 20439 is
// "review:812:20439"), with the rule name, the product, the event as compact JSON (members in
// name order) and the channels as a JSON list in the given order. A key already stored today is
// left as it is (the first event, time and channels stay) and answers false; an empty channel
// list stores nothing and answers false; a stored row answers true. One write transaction of its
// own. Fails with the `DbError` of the insert (a product id without a product is Sql) or Json for
// an event that cannot be written (a text that is not UTF-8); nothing is stored then.
DbResult<bool> insert_alert_event(Db& db, std::string_view rule, std::string_view key,
                                  std::int64_t product_id, const nlohmann::json& event,
                                  std::span<const std::string> channels);

// The oldest unsent events (`sent_at` NULL), oldest first by id, at most `limit` of them (a
// limit below 1 reads nothing). A row whose event or channel list does not read (not JSON, the
// channels not a list of texts) fails the whole call with Json.
DbResult<std::vector<StoredAlertEvent>> unsent_alert_events(Db& db,
                                                            std::int64_t limit = kUnsentAlertBatch);

// Marks the events sent now and deletes every event stored more than 120 days ago.
DbResult<void> mark_alerts_sent(Db& db, std::span<const std::int64_t> ids);

// The newest events, newest first, as (stored at, event JSON), at most `limit`; a negative
// `limit` means no limit (SQLite's LIMIT -1), 0 lists nothing. Reads only; a stored event that is
// not JSON fails with Json, a statement failure with its error.
DbResult<std::vector<std::pair<std::int64_t, nlohmann::json>>> recent_alert_events(
    Db& db, std::int64_t limit);

}  // namespace velmora::db
