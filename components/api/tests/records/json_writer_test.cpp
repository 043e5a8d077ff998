#include "velmora/api/records/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velmora/api/records/comparison_records.hpp"
#include "velmora/api/records/keyword_records.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;
using Invalid = json::error_handler_t;

// Texts every writer of a text must escape, mend or refuse exactly as the JSON value's dump.
const std::vector<std::string> kOddTexts = {
    "",
    "plain words",
    "quote \" and back\\slash / slash",
    std::string("nul \0 inside", 12),
    "\x01\x1f\b\f\n\r\t\x7f controls",
    "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",  // café 日本 😀
    "bad \xff byte",
    "cut \xe6\x97",                      // a sequence cut short at the end
    "over\xc0\xaflong",                  // an overlong slash
    "\xed\xa0\x80 lone surrogate half",  // UTF-16 half encoded as UTF-8
    "\"\xc3\x28\"",
};

// Doubles as the value prints them, including those it prints as null.
const std::vector<double> kNumbers = {0.0,
                                      -0.0,
                                      1.0,
                                      0.1,
                                      1.0 / 3.0,
                                      123456789.125,
                                      1e300,
                                      5e-324,
                                      -2.5e-7,
                                      std::numeric_limits<double>::max(),
                                      std::nan(""),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity()};

// What `make` answers, or "throws" with the library's message.
template <class Make>
std::string caught(Make&& make) {
    try {
        return make();
    } catch (const json::exception& error) {
        return std::string("throws ") + error.what();
    }
}

template <class Write>
std::string written(Invalid invalid, Write&& write) {
    return caught([&] {
        JsonWriter out(invalid);
        write(out);
        return out.take();
    });
}

// The dump of `value` with `invalid`, or "throws" with the library's own message.
std::string dumped(const json& value, Invalid invalid) {
    return caught([&] { return value.dump(-1, ' ', false, invalid); });
}

db::KeywordRow odd_row(std::int64_t id, const std::string& text, double number) {
    db::KeywordRow row;
    row.id = id;
    row.query_id = id * 10;
    row.keyword_id = -id;
    row.text = text;
    row.country = "us";
    row.platform = id % 2 ? core::Platform::ipad : core::Platform::iphone;
    row.note = text;
    if (id % 3 == 0)
        row.translation = text;
    row.tags = id % 2 ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{3, 1};
    row.added_by = id % 2 ? "ai" : "you";
    const db::Popularity popularities[] = {db::Popularity::known(id), db::Popularity::none(),
                                           db::Popularity::not_covered(),
                                           db::Popularity::waiting()};
    row.popularity = popularities[id % 4];
    if (id % 2 == 0)
        row.difficulty = db::Difficulty{.value = id, .from_ratings = number, .from_names = -number};
    const db::RankState ranks[] = {db::RankState::ranked(3, 200), db::RankState::not_in_results(17),
                                   db::RankState::failed(std::nullopt), db::RankState::failed(9),
                                   db::RankState::never_checked()};
    row.rank = ranks[id % 5];
    if (id % 2)
        row.change = static_cast<std::int32_t>(-id);
    if (id % 3)
        row.total = id * 7;
    if (id % 4)
        row.checked_at = 1'700'000'000 + id;
    if (id % 5)
        row.source = text;
    // Shorter, as long as and longer than the window.
    row.trend.assign(static_cast<std::size_t>(id * 7 % 40), std::optional<std::int64_t>(id));
    for (std::size_t i = 0; i < row.trend.size(); i += 3)
        row.trend[i] = std::nullopt;
    if (id % 3 != 1)
        row.top = {5, 4, 10};
    row.checking = id % 2 == 0;
    if (id % 4 == 1)
        row.failure = text;
    if (id % 3 == 2)
        row.suggested =
            db::Suggestion{.letters = 3, .place = std::nullopt, .before = 4, .day = 19'000};
    return row;
}

// Every odd text in every text member, every odd number in every float, the tagged states and
// the empty lists, against the JSON value's dump, in each of the ways a caller dumps answers.
TEST(JsonWriterTest, KeywordTableIsTheValuesDumpByteForByte) {
    std::vector<db::KeywordTable> tables(1);  // the empty table: every list empty
    for (std::size_t i = 0; i < kOddTexts.size(); ++i) {
        db::KeywordTable table;
        const auto& text = kOddTexts[i];
        for (std::int64_t id = 1; id <= 20; ++id)
            table.rows.push_back(
                odd_row(id, text, kNumbers[(i + static_cast<std::size_t>(id)) % kNumbers.size()]));
        // Ids whose decimal texts sort otherwise than the numbers.
        for (const std::int64_t id : {9, 10, 100, 2, -1, 11})
            table.apps[id] = db::StoreApp{id,
                                          core::Store::ios,
                                          text,
                                          text,
                                          text,
                                          id % 2 ? std::optional<std::string>(text) : std::nullopt,
                                          id % 3 ? std::optional<std::string>(text) : std::nullopt};
        table.tags = {{2, text, 0}, {1, "b", 5}};
        tables.push_back(std::move(table));
    }
    for (const auto invalid : {Invalid::strict, Invalid::replace, Invalid::ignore})
        for (std::size_t i = 0; i < tables.size(); ++i)
            EXPECT_EQ(caught([&] { return keyword_table_text(tables[i], invalid); }),
                      dumped(keyword_table_json(tables[i]), invalid))
                << "table " << i << " handler " << static_cast<int>(invalid);
}

// A history with every odd text, marker and point kind, and without any, against the value's dump.
TEST(JsonWriterTest, KeywordHistoryIsTheValuesDumpByteForByte) {
    std::vector<db::KeywordHistory> histories(1);  // no series, markers, best nor first day
    for (std::size_t i = 0; i < kOddTexts.size(); ++i) {
        const auto& text = kOddTexts[i];
        db::KeywordHistory history;
        history.from = text;
        history.to = "2026-03-01";
        for (std::int64_t app = 1; app <= 3; ++app) {
            db::RankPoints points(static_cast<std::size_t>(app * 5));
            for (std::size_t day = 0; day < points.size(); day += 2)
                points[day] = static_cast<std::int64_t>(day % 4);  // 0: checked, not found
            history.series.push_back(
                {db::StoreApp{app, core::Store::play, text, text, text, text, std::nullopt},
                 std::move(points)});
        }
        history.series.push_back({});  // an app without a single point
        history.markers.resize(2);
        history.markers[0] = {4, "2026-02-01", "note", text, text, 9, std::nullopt};
        history.markers[1] = {std::nullopt, text, "gap", "", std::nullopt, std::nullopt, 3};
        if (i % 2 == 0) {
            history.best = db::BestRank{.rank = 1, .day = text};
            history.first_day = text;
        }
        histories.push_back(std::move(history));
    }
    for (const auto invalid : {Invalid::strict, Invalid::replace, Invalid::ignore})
        for (std::size_t i = 0; i < histories.size(); ++i)
            EXPECT_EQ(caught([&] { return keyword_history_text(histories[i], invalid); }),
                      dumped(keyword_history_json(histories[i]), invalid))
                << "history " << i << " handler " << static_cast<int>(invalid);
}

// Overviews whose move lists hold every odd text and place kind, and one without any moves,
// against the value's dump.
TEST(JsonWriterTest, OverviewIsTheValuesDumpByteForByte) {
    std::vector<engine::Overview> overviews(1);
    overviews[0].spread.emplace_back();
    overviews[0].charts.emplace_back();
    overviews[0].rivals.emplace_back();
    for (const auto& text : kOddTexts) {
        engine::Overview overview;
        overview.from = text;
        std::vector<db::KeywordMove> moves;
        for (std::int64_t id = 1; id <= 4; ++id) {
            db::KeywordMove move;
            move.tracked_id = id;
            move.product_id = 2;
            move.query_id = id * 3;
            move.text = text;
            move.country = "de";
            move.platform = id % 2 ? core::Platform::ipad : core::Platform::iphone;
            if (id % 2)
                move.before = static_cast<std::uint32_t>(id);
            if (id % 3)
                move.now = 4'000'000'000u;
            if (id > 2)
                move.change = -2;
            move.trend.assign(static_cast<std::size_t>(id * 10), std::nullopt);
            move.trend.back() = 0;
            move.trend.front() = id;
            moves.push_back(std::move(move));
        }
        overview.entered = moves;
        overview.up = {moves[0]};
        overview.gone = moves;
        overview.left_top = {moves[3], moves[2]};
        overviews.push_back(std::move(overview));
    }
    for (const auto invalid : {Invalid::strict, Invalid::replace, Invalid::ignore})
        for (std::size_t i = 0; i < overviews.size(); ++i)
            EXPECT_EQ(caught([&] { return overview_text(overviews[i], invalid); }),
                      dumped(overview_json(overviews[i]), invalid))
                << "overview " << i << " handler " << static_cast<int>(invalid);
}

// Each leaf and the nesting, empty lists and objects among them, as the value's dump writes them.
TEST(JsonWriterTest, LeavesAndNestingAreTheValuesDump) {
    const std::vector<std::int64_t> integers = {0, -7, std::numeric_limits<std::int64_t>::min(),
                                                std::numeric_limits<std::int64_t>::max()};
    const json inner = json{{"b", {1, nullptr}}, {"a", "x\\u"}};
    json value = {{"empty", json::array()},    {"floats", json::array()}, {"integers", integers},
                  {"nothing", json::object()}, {"texts", json::array()},  {"value", inner}};
    for (const double number : kNumbers)
        value["floats"].push_back(std::isfinite(number) ? json(number) : json(nullptr));
    for (const auto& odd : kOddTexts) {
        value["texts"].push_back(odd);
        value["texts"].push_back(json{{odd, odd.empty()}});
    }
    for (const auto invalid : {Invalid::strict, Invalid::replace, Invalid::ignore}) {
        const auto text = written(invalid, [&](JsonWriter& out) {
            out.begin_object();
            out.key("empty").begin_array();
            out.end_array();
            out.key("floats").begin_array();
            for (const double number : kNumbers)
                out.number(number);
            out.end_array();
            out.key("integers").begin_array();
            for (const auto number : integers)
                out.integer(number);
            out.end_array();
            out.key("nothing").begin_object();
            out.end_object();
            out.key("texts").begin_array();
            for (const auto& odd : kOddTexts) {
                out.text(odd);
                out.begin_object();
                out.key(odd).boolean(odd.empty());
                out.end_object();
            }
            out.end_array();
            out.key("value").value(inner);
            out.end_object();
        });
        EXPECT_EQ(text, dumped(value, invalid)) << "handler " << static_cast<int>(invalid);
    }
}

// Lists of integers written whole, each after a text that grows the writer's text, as the
// value's dump writes them: empty lists, nulls, the extremes and lists longer than a trend.
TEST(JsonWriterTest, IntegerListsAreTheValuesDump) {
    using Points = std::vector<std::optional<std::int64_t>>;
    const std::vector<Points> lists = {
        {},
        {std::nullopt},
        {0, std::nullopt, -1, 7},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
        Points(40, std::nullopt),
        Points(70, std::numeric_limits<std::int64_t>::min()),
    };
    json value = json::array();
    JsonWriter out;
    out.begin_array();
    for (std::size_t round = 0; round < 50; ++round) {
        for (const auto& list : lists) {
            const std::string text(round * 7 % 61, 'x');
            json points = json::array();
            for (const auto& point : list)
                points.push_back(point ? json(*point) : json(nullptr));
            value.push_back(json{{"k", text}, {"points", points}});
            out.begin_object();
            out.key("k").text(text);
            out.key("points").integers(list);
            out.end_object();
        }
    }
    out.end_array();
    EXPECT_EQ(out.take(), value.dump());
}

}  // namespace
}  // namespace velmora::api
