#include "velmora/db/results/alert_events.hpp"

#include "velmora/db/foundation/json_text.hpp"

namespace velmora::db {

DbResult<void> mark_alerts_sent(Db& db, std::span<const std::int64_t> ids) {
    return write_transaction(db, [&](Connection& w) -> DbResult<void> {
        for (const auto id : ids) {
            TRY(w.run("UPDATE alert_events SET sent_at=?2 WHERE id=?1", id, w.clock().now_secs()));
        }
        TRY(w.run("DELETE FROM alert_events WHERE at<?1",
                  w.clock().now_secs() - kAlertEventKeepSecs));
        return {};
    });
}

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
