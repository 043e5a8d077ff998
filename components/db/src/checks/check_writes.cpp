/*
 * Records the outcomes of checks and reads back the alerts still to be sent. Both writers upsert
 * inside a write transaction, so a repeated call replaces the earlier values instead of failing on
 * the key. The reader fetches its rows first and parses their JSON afterwards.
 */
#include "velmora/db/checks/check_writes.hpp"

#include "foundation/done.hpp"
#include "velmora/db/foundation/queue.hpp"

namespace velmora::db {

DbResult<void> give_up_search_job(Db& db, std::int64_t job_id, std::int64_t query_id,
                                  std::string_view reason) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        TRY(
            w.run("INSERT INTO failures VALUES (?1,?2,?3) ON CONFLICT DO UPDATE SET "
                  "at=excluded.at,reason=excluded.reason",
                  query_id, w.clock().now_secs(), reason));
        // Shares the transaction with the failure note above, whose error returns first and leaves
        // the job untouched.
        return finish_job(w, job_id, false, false);
    });
}

DbResult<void> save_slowed_text(Db& db, std::string_view text) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        return done(w.run(
            "INSERT INTO settings VALUES (?1,?2) ON CONFLICT DO UPDATE SET value=excluded.value",
            std::string_view("slowed"), text));
    });
}

DbResult<std::vector<UnsentAlertRow>> unsent_alert_rows(Db& db, std::int64_t limit) {
    // SQLite takes a negative LIMIT as no limit, so anything below 1 is answered here without a
    // query.
    if (limit < 1)
        return std::vector<UnsentAlertRow>{};
    // The lambda ends the reader's scope before the parsing starts, so the connection is not held
    // during it.
    auto rows = [&] {
        auto reader = read_connection(db);
        return reader->query_all<std::int64_t, std::int64_t, std::optional<std::int64_t>,
                                 std::optional<std::string>, std::optional<std::string>>(
            "SELECT id,at,product_id,event,channels FROM alert_events WHERE sent_at IS NULL "
            "ORDER BY id LIMIT ?1",
            limit);
    }();
    if (!rows)
        return std::unexpected(rows.error());
    std::vector<UnsentAlertRow> out;
    out.reserve(rows->size());
    for (auto& [id, at, product_id, event_text, channels_text] : *rows) {
        UnsentAlertRow row{id, at, product_id, std::nullopt, std::nullopt};
        // Parsing with exceptions off turns malformed text into a discarded value, which fails the
        // type tests below.
        auto event = nlohmann::json::parse(event_text.value_or(""), nullptr, false);
        auto channels = nlohmann::json::parse(channels_text.value_or(""), nullptr, false);
        if (event.is_object() && channels.is_array()) {
            std::vector<std::string> names;
            bool texts = true;
            for (const auto& c : channels) {
                if (!c.is_string()) {
                    texts = false;
                    break;
                }
                names.push_back(c.get<std::string>());
            }
            // Event and channels are set together or not at all: channels of ["a",1] leave both
            // unset, yet the row is still returned with its id.
            if (texts) {
                row.event = std::move(event);
                row.channels = std::move(names);
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace velmora::db
