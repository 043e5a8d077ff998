/*
 * Checks records by filling structs, converting them to JSON and comparing either the whole dump
 * or single keys and the key count. Several cases leave optional fields empty, to fix that a
 * missing value shows as a null key, while tagged records drop the keys their state does not use.
 */
#include "velmora/api/records/records.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "velmora/api/records/library_records.hpp"

namespace velmora::api {
namespace {

db::StoreApp app() {
    return {7, core::Store::play, "com.example", "Example", "Dev", std::nullopt, "Tools"};
}

TEST(RecordsTest, StoreAppWritesEveryKeyInByteOrder) {
    EXPECT_EQ(store_app_json(app()).dump(),
              R"({"category":"Tools","developer":"Dev","icon":null,"id":7,"key":"com.example",)"
              R"("name":"Example","store":"play"})");
}

TEST(RecordsTest, TaggedRecordsCarryOnlyTheirStatesKeys) {
    EXPECT_EQ(popularity_json(db::Popularity::known(40)).dump(), R"({"state":"known","value":40})");
    EXPECT_EQ(popularity_json(db::Popularity::not_covered()).dump(), R"({"state":"not_covered"})");
    EXPECT_EQ(rank_state_json(db::RankState::ranked(3, 120)).dump(),
              R"({"rank":3,"state":"ranked","total":120})");
    EXPECT_EQ(rank_state_json(db::RankState::not_in_results(9)).dump(),
              R"({"state":"not_in_results","total":9})");
    // A failed state given no number still writes "last" as null, whereas never_checked has no
    // second key at all.
    EXPECT_EQ(rank_state_json(db::RankState::failed(std::nullopt)).dump(),
              R"({"last":null,"state":"failed"})");
    EXPECT_EQ(rank_state_json(db::RankState::never_checked()).dump(),
              R"({"state":"never_checked"})");
}

TEST(RecordsTest, NeverCheckedQueryAndPageWithoutRatings) {
    db::QueryInfo info;
    info.query_id = 5;
    info.text = "photo";
    info.country = "us";
    info.popularity = db::Popularity::known(12);
    auto json = query_info_json(info);
    for (auto key : {"checkedAt", "source", "total", "difficulty", "trackedId"})
        EXPECT_TRUE(json[key].is_null()) << key;
    EXPECT_EQ(json["top"], nlohmann::json::array());
    EXPECT_EQ(json["note"], "");
    EXPECT_EQ(json["platform"], "iphone");
    EXPECT_EQ(json.size(), 13u);

    core::AppInfo page;
    page.key = "1";
    page.name = "A";
    // The optional is set but holds NaN. The record has to store a real null for it, since is_null
    // looks at the stored value and is false for a NaN float.
    page.rating = std::nan("");
    auto written = app_info_json(page);
    EXPECT_EQ(written.size(), 28u);
    EXPECT_TRUE(written["rating"].is_null());
    EXPECT_TRUE(written["ratings"].is_null());
    EXPECT_TRUE(written["stars"].is_null());
    EXPECT_EQ(written["store"], "ios");
}

TEST(RecordsTest, SuggestionWithoutPlaceKeepsItsDay) {
    EXPECT_TRUE(suggestion_json(std::nullopt).is_null());
    // 20000 is the day and 4 the "before" value. Letters and place are empty, yet the result is an
    // object, not null as for the empty optional above.
    auto json = suggestion_json(
        std::pair{db::ReachRow{20000, std::nullopt, std::nullopt}, std::optional<std::int64_t>{4}});
    EXPECT_EQ(json.dump(), R"({"before":4,"day":20000,"letters":null,"place":null})");
}

TEST(RecordsTest, ProductRecord) {
    db::Product product;
    product.id = 1;
    product.kind = "app";
    product.name = "P";
    product.play = app();
    product.countries = {"us", "de"};
    product.platforms = {core::Platform::iphone, core::Platform::mac};
    // The values are the id, the product id, the name and the two store apps, both empty and so
    // written as null.
    product.rivals.push_back({2, 1, "R", std::nullopt, std::nullopt});
    auto json = product_json(product);
    EXPECT_EQ(json.size(), 15u);
    // Two plain strings in braces make a JSON array; only a list of key and value pairs would
    // become an object.
    EXPECT_EQ(json["platforms"], (nlohmann::json{"iphone", "mac"}));
    EXPECT_TRUE(json["folderId"].is_null());
    EXPECT_EQ(json["rivals"][0].dump(),
              R"({"id":2,"ios":null,"name":"R","play":null,"productId":1})");
}

}  // namespace
}  // namespace velmora::api
