#include "velmora/db/results/alert_events.hpp"

#include <fmt/format.h>

#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/json_text.hpp"

namespace velmora::db {

namespace {

DbResult<std::vector<std::string>> channel_list(std::string_view text) {
    auto json = parse_json(text);
    if (!json) {
        return std::unexpected(json.error());
    }
    if (!json->is_array()) {
        return std::unexpected(DbError::json("the channels of an alert event are not a list"));
    }
    std::vector<std::string> out;
    out.reserve(json->size());
    for (const auto& name : *json) {
        if (!name.is_string()) {
            return std::unexpected(DbError::json("a channel of an alert event is not a text"));
        }
        out.push_back(name.get<std::string>());
    }
    return out;
}

}  // namespace

DbResult<bool> insert_alert_event(Db& db, std::string_view rule, std::string_view key,
                                  std::int64_t product_id, const nlohmann::json& event,
                                  std::span<const std::string> channels) {
    if (channels.empty()) {
        return false;
    }
    auto event_text = json_text(event);
    if (!event_text) {
        return std::unexpected(event_text.error());
    }
    auto channels_text =
        json_text(nlohmann::json(std::vector<std::string>(channels.begin(), channels.end())));
    if (!channels_text) {
        return std::unexpected(channels_text.error());
    }
    return write_transaction(db, [&](Connection& w) -> DbResult<bool> {
        const std::int64_t now = w.clock().now_secs();
        auto stored = w.run(
            "INSERT OR IGNORE INTO alert_events (key,at,rule,product_id,event,channels) VALUES "
            "(?1,?2,?3,?4,?5,?6)",
            fmt::format("{}:{}", key, day_of(now)), now, rule, product_id, *event_text,
            *channels_text);
        if (!stored) {
            return std::unexpected(stored.error());
        }
        return *stored > 0;
    });
}

DbResult<std::vector<StoredAlertEvent>> unsent_alert_events(Db& db, std::int64_t limit) {
    if (limit < 1) {
        return std::vector<StoredAlertEvent>{};
    }
    auto rows = [&] {
        auto reader = read_connection(db);
        return reader->query_all<std::int64_t, std::int64_t, std::optional<std::int64_t>,
                                 std::string, std::string>(
            "SELECT id,at,product_id,event,channels FROM alert_events WHERE sent_at IS NULL "
            "ORDER BY id LIMIT ?1",
            limit);
    }();
    if (!rows) {
        return std::unexpected(rows.error());
    }
    std::vector<StoredAlertEvent> out;
    out.reserve(rows->size());
    for (auto& [id, at, product_id, event_text, channels_text] : *rows) {
        auto event = parse_json(event_text);
        if (!event) {
            return std::unexpected(event.error());
        }
        auto channels = channel_list(channels_text);
        if (!channels) {
            return std::unexpected(channels.error());
        }
        out.push_back({id, at, product_id, std::move(*event), std::move(*channels)});
    }
    return out;
}

DbResult<void> mark_alerts_sent(Db& db, std::span<const std::int64_t> ids) {
    return write_transaction(db, [&](Connection& w) -> DbResult<void> {
        for (const auto id : ids) {
            if (auto r = w.run("UPDATE alert_events SET sent_at=?2 WHERE id=?1", id,
                               w.clock().now_secs());
                !r) {
                return std::unexpected(r.error());
            }
        }
        if (auto r = w.run("DELETE FROM alert_events WHERE at<?1",
                           w.clock().now_secs() - kAlertEventKeepSecs);
            !r) {
            return std::unexpected(r.error());
        }
        return {};
    });
}

DbResult<std::optional<std::pair<std::int64_t, std::string>>> next_suggest_day_row(
    Statement& rows) {
    auto has = rows.step();
    if (!has) {
        return std::unexpected(has.error());
    }
    if (!*has) {
        return std::optional<std::pair<std::int64_t, std::string>>{};
    }
    auto row = rows.row<std::int64_t, std::string>();
    if (!row) {
        return std::unexpected(row.error());
    }
    return std::optional<std::pair<std::int64_t, std::string>>{
        std::pair{std::get<0>(*row), std::move(std::get<1>(*row))}};
}

DbResult<std::vector<std::pair<std::int64_t, nlohmann::json>>> recent_alert_events(
    Db& db, std::int64_t limit) {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    {
        auto reader = read_connection(db);
        auto statement =
            reader->cached("SELECT at,event FROM alert_events ORDER BY id DESC LIMIT ?1");
        if (!statement) {
            return std::unexpected(statement.error());
        }
        if (auto b = (*statement)->bind_all(limit); !b) {
            return std::unexpected(b.error());
        }
        for (;;) {
            auto row = next_suggest_day_row(**statement);
            if (!row) {
                return std::unexpected(row.error());
            }
            if (!*row) {
                break;
            }
            rows.push_back(std::move(**row));
        }
    }
    std::vector<std::pair<std::int64_t, nlohmann::json>> out;
    out.reserve(rows.size());
    for (auto& [at, text] : rows) {
        auto event = parse_json(text);
        if (!event) {
            return std::unexpected(event.error());
        }
        out.emplace_back(at, std::move(*event));
    }
    return out;
}

}  // namespace velmora::db
