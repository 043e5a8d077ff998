#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// One message waiting for the online service.
struct OutboxItem {
    std::int64_t id = 0;
    std::string kind;  // "pool", "playpool", "alerts", "ticket"
    nlohmann::json payload;
    std::int64_t attempts = 0;
    std::int64_t created_at = 0;
    std::string idem;  // the caller's idempotency key, sent with the message
    friend bool operator==(const OutboxItem&, const OutboxItem&) = default;
};

// Queues a message once per `idem`: a key already queued leaves the existing row as it is.
DbResult<void> queue_outbox(Db& db, std::string_view kind, const nlohmann::json& payload,
                            std::string_view idem);

// The due messages (next_at at or before now), oldest first, at most 50. A row whose payload does
// not read is passed over with a warning in the log (it stays in the table), so that the others
// are still delivered.
DbResult<std::vector<OutboxItem>> due_outbox(Db& db);

// Removes delivered or refused messages; all or nothing. Ids already gone are no error.
DbResult<void> remove_outbox(Db& db, const std::vector<std::int64_t>& ids);

// Puts messages back for later: one more attempt each, due at `next_at`; all or nothing.
DbResult<void> retry_outbox(Db& db, const std::vector<std::int64_t>& ids, std::int64_t next_at);

// When a queued message is tried next and how often it failed so far.
struct OutboxSchedule {
    std::int64_t id = 0;
    std::int64_t attempts = 0;
    std::int64_t next_at = 0;
    friend bool operator==(const OutboxSchedule&, const OutboxSchedule&) = default;
};

// Every queued message's schedule, due or not, by id.
DbResult<std::vector<OutboxSchedule>> outbox_schedule(Db& db);

// The number of queued messages, due or not.
DbResult<std::int64_t> outbox_count(Db& db);

}  // namespace velmora::db
