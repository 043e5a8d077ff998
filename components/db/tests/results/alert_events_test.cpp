/*
 * Exercises the stored alert events through their whole life: inserted once per key and day,
 * listed while unsent, marked as sent, and pruned when old. Rows come either from the real insert
 * or from a raw helper that can set a time or a body the real insert would not produce. The pinned
 * clock is moved by hand, which makes the day change and the age limit exact. Several tests check
 * that one unreadable row fails the whole call instead of being skipped.
 */
#include "velmora/db/results/alert_events.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "results/suggest_day_rows.hpp"
#include "results_fixture.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;

// Inserts past insert_alert_event, so the time is free to choose and the body may be broken JSON.
// No product or channels are set. The key is stored as given, without the day suffix the real
// insert adds. Returns 0 if the insert failed.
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
    // Exactly 120 days old is still kept; the limit cuts what is strictly older.
    const auto edge = add_event(t, "edge", now - 120 * 86400);
    const auto fresh = add_event(t, "fresh", now - 10);
    const auto other = add_event(t, "other", now);

    // An id that matches no event, such as 999, is passed over and the call still succeeds.
    ASSERT_TRUE(mark_alerts_sent(*t, std::vector<std::int64_t>{fresh, 999}));
    // The sent event gets the clock's current time, and the two left out of the list stay unsent
    // although the same call pruned "old".
    EXPECT_EQ((t.all<std::int64_t, std::optional<std::int64_t>>(
                  "SELECT id,sent_at FROM alert_events ORDER BY id")),
              (std::vector<std::tuple<std::int64_t, std::optional<std::int64_t>>>{
                  {edge, std::nullopt}, {fresh, now}, {other, std::nullopt}}));
    (void)old;  // pruned: its id is in none of the rows left

    // One second more puts "edge" past 120 days. The empty list marks nothing, yet the pruning
    // still runs, leaving "fresh" and "other".
    t.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(mark_alerts_sent(*t, std::vector<std::int64_t>{}));
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM alert_events"), 2);
}

TEST(AlertEvents, RecentEventsComeNewestFirstAndBadJsonFailsTheCall) {
    ResultsDb t;
    add_event(t, "a", 10, R"({"type":"moved","n":1})");
    add_event(t, "b", 20, R"({"type":"moved","n":2})");
    // Inserted last but with the earliest time. It comes back first below, so newest means the
    // highest id, not the latest time.
    add_event(t, "c", 5, R"({"type":"moved","n":3})");
    auto events = recent_alert_events(*t, 2).value();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, 5);
    EXPECT_EQ(events[0].second["n"], 3);
    EXPECT_EQ(events[1].first, 20);

    // The three good events do not help: one body that does not parse turns the whole call into a
    // json error.
    add_event(t, "d", 30, "{not json");
    EXPECT_EQ(recent_alert_events(*t, 50).error().kind, DbErrorKind::json);
}

TEST(AlertEvents, RowReaderStopsOnAValueOfAnotherType) {
    ResultsDb t;
    auto r = read_connection(*t);
    // The second row has NULL where the text belongs. It must end in an error, so that a bad value
    // cannot be mistaken for the end of the rows.
    auto statement = r->prepare("SELECT 1,'x' UNION ALL SELECT 2,NULL");
    ASSERT_TRUE(statement);
    auto first = next_suggest_day_row(*statement);
    // Two checks because the reader returns a result that holds an optional row: the first is for
    // failure, the second for whether there was a row.
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, (std::pair<std::int64_t, std::string>{1, "x"}));
    auto second = next_suggest_day_row(*statement);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, DbErrorKind::sql);
}

TEST(AlertEvents, AnEventIsStoredOncePerKeyAndLocalDay) {
    ResultsDb t;
    const auto product = t.add_product("Mine", std::nullopt);
    const std::vector<std::string> both = {"computer", "telegram"};
    const nlohmann::json first = {{"type", "low_review"}, {"stars", 1}, {"app", "Mine"}};
    // The returned value tells whether a row was stored, so a repeat is a success holding false
    // and not an error.
    EXPECT_TRUE(insert_alert_event(*t, "review", "review:812", product, first, both).value());
    const auto stored_at = t.clock.now_secs();
    t.clock.advance(std::chrono::hours(1));
    const nlohmann::json again = {{"type", "low_review"}, {"stars", 2}};
    // Same key an hour later on the same local day: the new stars and channels are discarded and
    // the first event stays as it was, which the full row comparison below confirms.
    EXPECT_FALSE(insert_alert_event(*t, "review", "review:812", product, again,
                                    std::vector<std::string>{"email"})
                     .value());
    // The stored key is the given one plus the day number, which is what makes it unique per day.
    // The event's fields come out in alphabetical order because nlohmann::json sorts object keys,
    // so "app" precedes "type" whatever the order above.
    EXPECT_EQ(
        (t.all<std::string, std::int64_t, std::string, std::int64_t, std::string, std::string>(
            "SELECT key,at,rule,product_id,event,channels FROM alert_events")),
        (std::vector<std::tuple<std::string, std::int64_t, std::string, std::int64_t, std::string,
                                std::string>>{
            {fmt::format("review:812:{}", day_of(stored_at)), stored_at, "review", product,
             R"({"app":"Mine","stars":1,"type":"low_review"})", R"(["computer","telegram"])"}}));

    // The next local day stores the same key again.
    t.clock.advance(std::chrono::hours(24));
    EXPECT_TRUE(insert_alert_event(*t, "review", "review:812", product, again,
                                   std::vector<std::string>{"telegram"})
                    .value());
    EXPECT_EQ(t.one<std::string>("SELECT channels FROM alert_events ORDER BY id DESC"),
              R"(["telegram"])");
    EXPECT_EQ(t.one<std::string>("SELECT key FROM alert_events ORDER BY id DESC"),
              fmt::format("review:812:{}", t.today()));

    // No channel: nothing stored. A product that does not exist: the insert fails.
    EXPECT_FALSE(insert_alert_event(*t, "review", "review:9", product, first, {}).value());
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM alert_events"), 2);
    // No product has this id, so the database refuses the row and the error kind is sql, unlike
    // the quiet false for an empty channel list.
    auto missing = insert_alert_event(*t, "review", "review:9", product + 100, first, both);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, DbErrorKind::sql);
    // The byte 0xff is not valid UTF-8, so the event cannot be written out as JSON text and the
    // call fails with a json error.
    auto bad_text = insert_alert_event(*t, "review", "review:9", product,
                                       nlohmann::json{{"title", "\xff"}}, both);
    ASSERT_FALSE(bad_text);
    EXPECT_EQ(bad_text.error().kind, DbErrorKind::json);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM alert_events"), 2);
}

TEST(AlertEvents, UnsentEventsComeOldestFirstAndABadRowFailsTheCall) {
    ResultsDb t;
    const auto product = t.add_product("Mine", std::nullopt);
    const std::vector<std::string> computer = {"computer"};
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(insert_alert_event(*t, "move", fmt::format("move:{}", n), product,
                                       nlohmann::json{{"type", "moved"}, {"n", n}}, computer));
    }
    const auto ids = t.all<std::int64_t>("SELECT id FROM alert_events ORDER BY id");
    // Takes the first of the four out of the unsent list, so the reads below must start at the
    // second.
    ASSERT_TRUE(mark_alerts_sent(*t, std::vector<std::int64_t>{ids[0]}));

    // The limit applies after sent events are left out: with 2 it returns the second and third
    // events, not the second alone.
    auto unsent = unsent_alert_events(*t, 2).value();
    ASSERT_EQ(unsent.size(), 2u);
    EXPECT_EQ(unsent[0].id, ids[1]);
    EXPECT_EQ(unsent[0].event["n"], 2);
    EXPECT_EQ(unsent[0].product_id, product);
    EXPECT_EQ(unsent[0].channels, computer);
    EXPECT_EQ(unsent[0].at, t.clock.now_secs());
    EXPECT_EQ(unsent[1].id, ids[2]);
    EXPECT_EQ(unsent_alert_events(*t).value().size(), 3u);
    EXPECT_TRUE(unsent_alert_events(*t, 0).value().empty());
    // SQLite reads a negative LIMIT as no limit at all, so this pins down that -1 gives nothing
    // rather than everything.
    EXPECT_TRUE(unsent_alert_events(*t, -1).value().empty());

    // Its time is the earliest of all but its id the highest, and it comes last: the order goes by
    // id. It also shows that an event without a product is readable.
    add_event(t, "no product", 1);
    EXPECT_EQ(unsent_alert_events(*t).value().back().product_id, std::nullopt);
    // Three ways for the channels to be wrong: not JSON, JSON but an object instead of a list, and
    // a list with an entry that is not a text. Each must fail the call even though the other three
    // unsent events are fine.
    for (const char* channels : {"x", R"({"a":1})", R"(["computer",3])"}) {
        t.exec(
            fmt::format("UPDATE alert_events SET channels='{}' WHERE key='no product'", channels));
        auto r = unsent_alert_events(*t);
        ASSERT_FALSE(r) << channels;
        EXPECT_EQ(r.error().kind, DbErrorKind::json) << channels;
    }
}

}  // namespace
}  // namespace velmora::db
