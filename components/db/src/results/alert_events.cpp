/*
 * Keeps alert events in one table from the moment they are raised until they age out. A stored row
 * waits with an empty sent_at. unsent_alert_events hands out such rows in id order, and they come
 * back on later calls until mark_alerts_sent stamps their ids or the age cut removes them. Events
 * and channel lists are stored as JSON text, which is made before the write transaction opens and
 * parsed after the read connection has gone out of scope.
 */
#include "velmora/db/results/alert_events.hpp"

#include <fmt/format.h>

#include "results/suggest_day_rows.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/json_text.hpp"

namespace velmora::db {

namespace {

// One element that is not a string fails the whole list; an empty array gives an empty list.
DbResult<std::vector<std::string>> channel_list(std::string_view text) {
    auto json = TRY(parse_json(text));
    if (!json.is_array()) {
        return std::unexpected(DbError::json("the channels of an alert event are not a list"));
    }
    std::vector<std::string> out;
    out.reserve(json.size());
    for (const auto& name : json) {
        if (!name.is_string()) {
            return std::unexpected(DbError::json("a channel of an alert event is not a text"));
        }
        out.push_back(name.get<std::string>());
    }
    return out;
}

}  // namespace

// Returns true only when a row was added; an event without channels is not stored and gives false.
DbResult<bool> insert_alert_event(Db& db, std::string_view rule, std::string_view key,
                                  std::int64_t product_id, const nlohmann::json& event,
                                  std::span<const std::string> channels) {
    if (channels.empty()) {
        return false;
    }
    auto event_text = TRY(json_text(event));
    auto channels_text =
        TRY(json_text(nlohmann::json(std::vector<std::string>(channels.begin(), channels.end()))));
    return write_transaction(db, [&](WriteTx& w) -> DbResult<bool> {
        const std::int64_t now = w.clock().now_secs();
        // The day is part of the stored key: "k" on day 20000 becomes "k:20000", and the next day
        // makes a different key. OR IGNORE turns a clash with a stored row into zero changed rows,
        // so the caller gets false and no error.
        auto stored = TRY(w.run(
            "INSERT OR IGNORE INTO alert_events (key,at,rule,product_id,event,channels) VALUES "
            "(?1,?2,?3,?4,?5,?6)",
            fmt::format("{}:{}", key, day_of(now)), now, rule, product_id, event_text,
            channels_text));
        return stored > 0;
    });
}

DbResult<std::vector<StoredAlertEvent>> unsent_alert_events(Db& db, std::int64_t limit) {
    // SQLite takes a negative LIMIT as no limit at all, so values below 1 are answered here.
    if (limit < 1) {
        return std::vector<StoredAlertEvent>{};
    }
    auto rows = TRY([&] {
        auto reader = read_connection(db);
        return reader->query_all<std::int64_t, std::int64_t, std::optional<std::int64_t>,
                                 std::string, std::string>(
            "SELECT id,at,product_id,event,channels FROM alert_events WHERE sent_at IS NULL "
            "ORDER BY id LIMIT ?1",
            limit);
    }());
    std::vector<StoredAlertEvent> out;
    out.reserve(rows.size());
    for (auto& [id, at, product_id, event_text, channels_text] : rows) {
        // A row whose texts do not parse fails the whole call; it is not skipped.
        auto event = TRY(parse_json(event_text));
        auto channels = TRY(channel_list(channels_text));
        out.push_back({id, at, product_id, std::move(event), std::move(channels)});
    }
    return out;
}

DbResult<void> mark_alerts_sent(Db& db, std::span<const std::int64_t> ids) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        for (const auto id : ids) {
            TRY(w.run("UPDATE alert_events SET sent_at=?2 WHERE id=?1", id, w.clock().now_secs()));
        }
        // The cut goes by age alone and runs even when ids is empty, so a row past
        // kAlertEventKeepSecs goes whether or not it was sent.
        TRY(w.run("DELETE FROM alert_events WHERE at<?1",
                  w.clock().now_secs() - kAlertEventKeepSecs));
        return {};
    });
}

// Steps first, as a row can be read only after a step that found one. An empty optional means the
// rows have ended; a failed step is returned as an error.
DbResult<std::optional<std::pair<std::int64_t, std::string>>> next_suggest_day_row(
    Statement& rows) {
    auto has = TRY(rows.step());
    if (!has) {
        return std::optional<std::pair<std::int64_t, std::string>>{};
    }
    auto row = TRY(rows.row<std::int64_t, std::string>());
    return std::optional<std::pair<std::int64_t, std::string>>{
        std::pair{std::get<0>(row), std::move(std::get<1>(row))}};
}

DbResult<std::vector<std::pair<std::int64_t, nlohmann::json>>> recent_alert_events(
    Db& db, std::int64_t limit) {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    {
        auto reader = read_connection(db);
        auto statement =
            TRY(reader->cached("SELECT at,event FROM alert_events ORDER BY id DESC LIMIT ?1"));
        TRY(statement->bind_all(limit));
        for (;;) {
            auto row = TRY(next_suggest_day_row(*statement));
            if (!row) {
                break;
            }
            rows.push_back(std::move(*row));
        }
    }
    std::vector<std::pair<std::int64_t, nlohmann::json>> out;
    out.reserve(rows.size());
    for (auto& [at, text] : rows) {
        auto event = TRY(parse_json(text));
        out.emplace_back(at, std::move(event));
    }
    return out;
}

}  // namespace velmora::db
