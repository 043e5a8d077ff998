#include "velmora/db/results/alert_events.hpp"

#include <gtest/gtest.h>

#include "results_fixture.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;

std::int64_t add_event(ResultsDb& t, std::string_view key, std::int64_t at,
                       std::string_view event = R"({"type":"moved","app":1})") {
    auto w = t.db->lock_writer();
    auto id = w->query_one<std::int64_t>(
        "INSERT INTO alert_events (key,at,rule,event) VALUES (?1,?2,'moved',?3) RETURNING id", key,
        at, event);
    EXPECT_TRUE(id);
    return id.value_or(0);
}

TEST(AlertEvents, MarkingSentAlsoPrunesEventsOlderThan120Days) {
    ResultsDb t;
    const auto now = t.clock.now_secs();
    const auto old = add_event(t, "old", now - 121 * 86400);
    const auto edge = add_event(t, "edge", now - 120 * 86400);
    const auto fresh = add_event(t, "fresh", now - 10);
    const auto other = add_event(t, "other", now);

    ASSERT_TRUE(mark_alerts_sent(*t, std::vector<std::int64_t>{fresh, 999}));
    EXPECT_EQ((t.all<std::int64_t, std::optional<std::int64_t>>(
                  "SELECT id,sent_at FROM alert_events ORDER BY id")),
              (std::vector<std::tuple<std::int64_t, std::optional<std::int64_t>>>{
                  {edge, std::nullopt}, {fresh, now}, {other, std::nullopt}}));
    (void)old;

    t.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(mark_alerts_sent(*t, std::vector<std::int64_t>{}));
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM alert_events"), 2);
}

TEST(AlertEvents, RecentEventsComeNewestFirstAndBadJsonFailsTheCall) {
    ResultsDb t;
    add_event(t, "a", 10, R"({"type":"moved","n":1})");
    add_event(t, "b", 20, R"({"type":"moved","n":2})");
    add_event(t, "c", 5, R"({"type":"moved","n":3})");
    auto events = recent_alert_events(*t, 2).value();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, 5);
    EXPECT_EQ(events[0].second["n"], 3);
    EXPECT_EQ(events[1].first, 20);

    add_event(t, "d", 30, "{not json");
    EXPECT_EQ(recent_alert_events(*t, 50).error().kind, DbErrorKind::Json);
}

TEST(AlertEvents, RowReaderStopsOnAValueOfAnotherType) {
    ResultsDb t;
    auto r = read_connection(*t);
    auto statement = r->prepare("SELECT 1,'x' UNION ALL SELECT 2,NULL");
    ASSERT_TRUE(statement);
    auto first = next_suggest_day_row(*statement);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, (std::pair<std::int64_t, std::string>{1, "x"}));
    auto second = next_suggest_day_row(*statement);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, DbErrorKind::Sql);
}

}  // namespace
}  // namespace velmora::db
