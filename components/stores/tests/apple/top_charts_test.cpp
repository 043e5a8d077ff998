#include "velmora/stores/apple/top_charts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/testing/fixtures.hpp"

namespace velmora::stores {
namespace {

using nlohmann::json;

json chart_entry(const std::string& id, const std::string& name) {
    return {{"id",
             {{"label", "https://apps.apple.com/x"},
              {"attributes", {{"im:id", id}, {"im:bundleId", "com.b"}}}}},
            {"im:name", {{"label", name}}}};
}

TEST(TopCharts, Address) {
    EXPECT_EQ(chart_address(ChartKind::free, std::string("6014"), "gb"),
              "https://itunes.apple.com/gb/rss/topfreeapplications/limit=100/genre=6014/json");
    for (const auto& genre : {std::optional<std::string>("60a4"), std::optional<std::string>(""),
                              std::optional<std::string>()}) {
        EXPECT_EQ(chart_address(ChartKind::paid, genre, "us"),
                  "https://itunes.apple.com/us/rss/toppaidapplications/limit=100/json");
    }
    EXPECT_EQ(chart_address(ChartKind::grossing, std::nullopt, "de"),
              "https://itunes.apple.com/de/rss/topgrossingapplications/limit=100/json");
}

TEST(TopCharts, EntryFields) {
    json e = chart_entry("42", "Game");
    e["im:artist"] = {{"label", "Maker"}};
    e["im:image"] = {{{"label", "https://x/53x53bb.png"}},
                     {{"label", "https://x/75x75bb.png"}},
                     {{"label", "https://x/100x100bb.png"}}};
    e["im:price"] = {{"label", "Get"}, {"attributes", {{"amount", "0.00"}, {"currency", "USD"}}}};
    e["im:releaseDate"] = {{"label", "2020-01-01T00:00:00-07:00"}};
    e["category"] = {{"attributes", {{"im:id", "7014"}, {"label", "Rollenspiele"}}}};
    auto app = read_chart_entry(e);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->store, core::Store::ios);
    EXPECT_EQ(app->key, "42");
    EXPECT_EQ(app->name, "Game");
    EXPECT_EQ(app->developer, "Maker");
    EXPECT_EQ(app->icon, "https://x/256x256bb.jpg");
    EXPECT_EQ(app->price, "Free");
    EXPECT_EQ(app->bundle_id, "com.b");
    EXPECT_EQ(app->released, "2020-01-01T00:00:00-07:00");
    EXPECT_EQ(app->categories, (std::vector<core::Category>{{"7014", "Role Playing"}}));
    EXPECT_FALSE(app->rating || app->url || app->version);
}

TEST(TopCharts, PricesAndMissingParts) {
    auto price_of = [](json price) {
        json e = chart_entry("1", "A");
        e["im:price"] = std::move(price);
        return read_chart_entry(e)->price;
    };
    EXPECT_EQ(price_of({{"label", "$0.99"}, {"attributes", {{"amount", "0.99"}}}}), "$0.99");
    EXPECT_EQ(price_of({{"label", "Get"}, {"attributes", {{"amount", "free"}}}}), "Get");
    EXPECT_EQ(price_of({{"label", ""}, {"attributes", {{"amount", "+0"}}}}), "Free");
    EXPECT_EQ(price_of({{"label", ""}, {"attributes", {{"amount", "0,00"}}}}), "");
    EXPECT_EQ(price_of({{"attributes", {{"amount", 0}}}}), std::nullopt);

    auto bare = read_chart_entry(chart_entry("", "A"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->key, "");
    EXPECT_EQ(bare->developer, "");
    EXPECT_FALSE(bare->icon || bare->price || bare->released);
    EXPECT_TRUE(bare->categories.empty());

    json no_name = chart_entry("1", "A");
    no_name.erase("im:name");
    EXPECT_FALSE(read_chart_entry(no_name));
    json numeric_id = chart_entry("1", "A");
    numeric_id["id"]["attributes"]["im:id"] = 1;
    EXPECT_FALSE(read_chart_entry(numeric_id));
    json empty_images = chart_entry("1", "A");
    empty_images["im:image"] = json::array();
    EXPECT_FALSE(read_chart_entry(empty_images)->icon);
}

TEST(TopCharts, Feeds) {
    auto one = read_chart(json{{"feed", {{"entry", chart_entry("1", "A")}}}}.dump());
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->size(), 1u);
    auto list = read_chart(
        json{{"feed", {{"entry", {chart_entry("1", "A"), json::object(), chart_entry("2", "B")}}}}}
            .dump());
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].key, "2");
    auto none = read_chart(R"({"feed": {"author": {}}})");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(read_chart(R"({"feed": []})")->empty());
    EXPECT_EQ(read_chart(R"({"data": {}})").error(), StoreError::unreadable("no feed"));
    EXPECT_EQ(read_chart("<html>").error().kind(), StoreErrorKind::unreadable);
}

TEST(TopCharts, RecordedFeeds) {
    VELMORA_SKIP_WITHOUT_FIXTURES();
    const auto dir = testing::fixtures_dir() / "stores" / "real" / "rss-top-charts";
    auto hundred =
        read_chart(testing::read_file(dir / "rss-topfreeapplications-hk-limit100-2024.json"));
    ASSERT_TRUE(hundred.has_value());
    ASSERT_EQ(hundred->size(), 100u);
    for (const auto& app : *hundred) {
        EXPECT_FALSE(app.key.empty());
        EXPECT_FALSE(app.name.empty());
        EXPECT_TRUE(app.icon.has_value());
        EXPECT_EQ(app.price, "Free");
        EXPECT_EQ(app.categories.size(), 1u);
    }
    EXPECT_EQ((*hundred)[0].key, "780240742");
    EXPECT_EQ((*hundred)[0].bundle_id, "com.kkbox.kktix");

    auto single = read_chart(
        testing::read_file(dir / "rss-topfreeapplications-hk-limit1-entry-object-2018.json"));
    ASSERT_TRUE(single.has_value());
    ASSERT_EQ(single->size(), 1u);
    EXPECT_EQ((*single)[0].name, "WhatsApp Messenger");
    EXPECT_EQ((*single)[0].categories[0], (core::Category{"6005", "Social Networking"}));
}

}  // namespace
}  // namespace velmora::stores
