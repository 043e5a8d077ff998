/*
 * Keeps outgoing messages in the `outbox` table until their sender settles them. A message is
 * queued with its payload as JSON text, read back once its `next_at` has come, and then either
 * removed or given a later time with one more attempt counted. Reading changes nothing, so a
 * message is handed out again by the next read until one of those two happens.
 */
#include "velmora/db/foundation/outbox.hpp"

#include "velmora/core/log_target.hpp"
#include "velmora/db/foundation/json_text.hpp"

namespace velmora::db {

namespace {
constexpr std::size_t kDueLimit = 50;
}

DbResult<void> queue_outbox(Db& db, std::string_view kind, const nlohmann::json& payload,
                            std::string_view idem) {
    // Made before the transaction, so a payload that cannot be written as text fails without
    // touching the database.
    auto text = TRY(json_text(payload));
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        // OR IGNORE drops a row that breaks a uniqueness rule of the table and still answers
        // success, so the caller is not told whether a row was added.
        TRY(
            w.run("INSERT OR IGNORE INTO outbox (kind,payload,created_at,idem) VALUES "
                  "(?1,?2,?3,?4)",
                  kind, text, w.clock().now_secs(), idem));
        return {};
    });
}

DbResult<std::vector<OutboxItem>> due_outbox(Db& db) {
    auto reader = read_connection(db);
    auto stmt = TRY(reader->cached(
        "SELECT id,kind,payload,attempts,created_at,idem FROM outbox WHERE next_at<=?1 ORDER BY "
        "id"));
    TRY(stmt->bind_int64(1, reader->clock().now_secs()));
    std::vector<OutboxItem> items;
    // The limit counts messages that parsed, not rows read, so unreadable ones at the front cannot
    // fill the batch and hold back those behind them.
    while (items.size() < kDueLimit) {
        auto has = TRY(stmt->step());
        if (!has) {
            break;
        }
        auto row = TRY((stmt)
                           ->row<std::int64_t, std::string, std::string, std::int64_t, std::int64_t,
                                 std::string>());
        auto& [id, kind, payload, attempts, created_at, idem] = row;
        auto parsed = parse_json(payload);
        if (!parsed) {
            core::log_target("velmora_engine::server")
                ->warn("outbox: message {} is passed over: {}", id, db_error_text(parsed.error()));
            // The row stays in the table and is met, and logged, again on the next read.
            continue;
        }
        items.push_back(
            {id, std::move(kind), std::move(*parsed), attempts, created_at, std::move(idem)});
    }
    return items;
}

DbResult<void> remove_outbox(Db& db, const std::vector<std::int64_t>& ids) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        // One transaction covers the list: a failure part way removes none of them. An id that is
        // already gone deletes nothing and is no error.
        for (const auto id : ids) {
            TRY(w.run("DELETE FROM outbox WHERE id=?1", id));
        }
        return {};
    });
}

DbResult<void> retry_outbox(Db& db, const std::vector<std::int64_t>& ids, std::int64_t next_at) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        for (const auto id : ids) {
            TRY(w.run("UPDATE outbox SET attempts=attempts+1,next_at=?2 WHERE id=?1", id, next_at));
        }
        return {};
    });
}

DbResult<std::vector<OutboxSchedule>> outbox_schedule(Db& db) {
    auto reader = read_connection(db);
    // Lists waiting and due messages alike, and without the payload, so a message that does not
    // parse shows up here too.
    auto rows = reader->query_all<std::int64_t, std::int64_t, std::int64_t>(
        "SELECT id,attempts,next_at FROM outbox ORDER BY id");
    if (!rows) {
        return std::unexpected(rows.error());
    }
    std::vector<OutboxSchedule> out;
    for (const auto& [id, attempts, next_at] : *rows) {
        out.push_back({id, attempts, next_at});
    }
    return out;
}

DbResult<std::int64_t> outbox_count(Db& db) {
    auto reader = read_connection(db);
    return reader->query_one<std::int64_t>("SELECT count(*) FROM outbox");
}

}  // namespace velmora::db
