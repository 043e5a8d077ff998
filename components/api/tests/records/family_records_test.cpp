/*
 * Pins the JSON text of small records, keyword histories, keyword tables and ideas by filling db
 * structs by hand, passing them to the record functions and comparing the results with literal
 * strings. The default nlohmann object sorts its keys, so the expected texts list them in byte
 * order whatever order a record sets them in. One sample app and its expected text are shared by
 * the tests and must change together.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/api/records/idea_records.hpp"
#include "velmora/api/records/keyword_records.hpp"
#include "velmora/api/records/play_records.hpp"
#include "velmora/api/records/rival_records.hpp"

namespace velmora::api {
namespace {

// The two empty values at the end are the icon and the category, which kApp expects as null keys
// rather than as missing ones.
db::StoreApp app() {
    return {7, core::Store::ios, "123", "Example", "Dev", std::nullopt, std::nullopt};
}

// Spliced into longer expectations with +, which needs a std::string on one side, hence the
// std::string around the first literal there.
constexpr const char* kApp =
    R"({"category":null,"developer":"Dev","icon":null,"id":7,"key":"123","name":"Example","store":"ios"})";

TEST(FamilyRecordsTest, SmallRecordsAsBytes) {
    struct Case {
        nlohmann::json written;
        std::string bytes;
    };
    db::TrackResult none;
    db::TrackResult some{.tracked = {4, 5}, .already = {"a"}, .queries = {9}, .undo = 3};
    // Only the query is set: rank and time come out as null, but the total as 0.
    db::PlayRank never{.query = 2};
    // Holds a rank and a failure together. The failure adds only its reason to the record, so "at"
    // stays 100 from the rank and the failure's own 120 appears nowhere.
    db::PlayRank failed{
        .query = 2,
        .rank = 4,
        .total = 30,
        .at = 100,
        .before = std::nullopt,
        .failure = db::PlayFailure{.at = 120, .reason = "The store did not answer."}};
    db::KeywordDay day{.day = "2026-12-01", .apps = {app()}, .total = std::nullopt};
    const std::vector<Case> cases = {
        {track_result_json(none), R"({"already":[],"queries":[],"tracked":[],"undo":null})"},
        {track_result_json(some), R"({"already":["a"],"queries":[9],"tracked":[4,5],"undo":3})"},
        {tag_json(db::Tag{.id = 1, .name = "Brand", .count = 0}),
         R"({"count":0,"id":1,"name":"Brand"})"},
        {developer_json(db::Developer{.id = "d1", .name = "Maker"}),
         R"({"apps":0,"checkedAt":null,"id":"d1","name":"Maker","productId":null})"},
        {play_rank_json(never),
         R"({"at":null,"before":null,"failure":null,"queryId":2,"rank":null,"total":0})"},
        {play_rank_json(failed),
         R"({"at":100,"before":null,"failure":"The store did not answer.","queryId":2,"rank":4,"total":30})"},
        {keyword_day_json(day),
         std::string(R"({"apps":[)") + kApp + R"(],"day":"2026-12-01","total":null})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.written.dump(), c.bytes);
}

TEST(FamilyRecordsTest, HistoryMarkersAndBestRank) {
    // The three points must stay distinct: an empty one is written as null, 0 as 0 and 3 as 3. The
    // gap marker has no id, and its text carries a second date.
    db::KeywordHistory history{.from = "2026-11-20",
                               .to = "2026-12-19",
                               .series = {db::HistorySeries{app(), {std::nullopt, 0, 3}}},
                               .markers = {db::HistoryMarker{.id = std::nullopt,
                                                             .day = "2026-12-01",
                                                             .kind = "gap",
                                                             .text = "2026-12-03",
                                                             .by = std::nullopt,
                                                             .rank_before = std::nullopt,
                                                             .rank_after = std::nullopt}},
                               .best = db::BestRank{.rank = 3, .day = "2026-12-19"},
                               .first_day = std::nullopt};
    EXPECT_EQ(
        keyword_history_json(history).dump(),
        std::string(
            R"({"best":{"day":"2026-12-19","rank":3},"firstDay":null,"from":"2026-11-20",)") +
            R"("markers":[{"by":null,"day":"2026-12-01","id":null,"kind":"gap","rankAfter":null,)" +
            R"("rankBefore":null,"text":"2026-12-03"}],"series":[{"app":)" + kApp +
            R"(,"points":[null,0,3]}],"to":"2026-12-19"})");
}

TEST(FamilyRecordsTest, KeywordRowAlwaysShowsThirtyDays) {
    db::KeywordRow row;
    row.id = 1;
    row.text = "sleep";
    row.country = "us";
    row.popularity = db::Popularity::waiting();
    row.rank = db::RankState::never_checked();
    row.suggested =
        db::Suggestion{.letters = std::nullopt, .place = std::nullopt, .before = 2, .day = 9};
    auto written = keyword_row_json(row);
    // Counted before the lookups below, because operator[] on a mutable json inserts a missing key
    // as null and would change the size.
    EXPECT_EQ(written.size(), 22u);
    // The row's trend was left empty, so all 30 nulls come from the record function.
    EXPECT_EQ(written["trend"], nlohmann::json(std::vector<nlohmann::json>(30, nullptr)));
    EXPECT_EQ(written["suggested"].dump(), R"({"before":2,"day":9,"letters":null,"place":null})");
    EXPECT_EQ(written["popularity"].dump(), R"({"state":"waiting"})");

    row.trend.assign(30, std::nullopt);
    // A full window keeps its positions: the last of 30 points is read back at index 29.
    row.trend.back() = 4;
    EXPECT_EQ(keyword_row_json(row)["trend"][29], 4);

    db::KeywordTable table;
    // JSON keys are text, so the app id 7 becomes the key "7".
    table.apps.emplace(7, app());
    EXPECT_EQ(keyword_table_json(table).dump(),
              std::string(R"({"apps":{"7":)") + kApp + R"(},"rows":[],"tags":[]})");
}

TEST(FamilyRecordsTest, IdeaRowsAndMetApps) {
    db::Idea idea;
    idea.product.id = 3;
    idea.rows.push_back(db::IdeaRow{.tracked_id = 1,
                                    .query_id = 2,
                                    .text = "sleep",
                                    .popularity = db::Popularity::none(),
                                    .difficulty = std::nullopt,
                                    .total = 40,
                                    .median = 120,
                                    .top = {app()},
                                    .checking = true});
    idea.meet.push_back(db::MetApp{.app = app(), .ratings = std::nullopt, .keywords = 2});
    auto written = idea_json(idea);
    // "top" holds the whole app object here, not just its id.
    EXPECT_EQ(
        written["rows"][0].dump(),
        std::string(
            R"({"checking":true,"difficulty":null,"median":120,"popularity":{"state":"none"},)") +
            R"("queryId":2,"text":"sleep","top":[)" + kApp + R"(],"total":40,"trackedId":1})");
    EXPECT_EQ(written["meet"][0].dump(),
              std::string(R"({"app":)") + kApp + R"(,"keywords":2,"ratings":null})");
    EXPECT_EQ(written["product"]["id"], 3);
}

}  // namespace
}  // namespace velmora::api
