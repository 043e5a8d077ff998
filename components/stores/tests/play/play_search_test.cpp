/*
 * Builds small Google Play result pages in memory and checks which entries the search reader takes
 * from them. One helper makes a result item, two more wrap items into the nested list shape, and
 * page_of prints the blocks as callback calls in page text, so the reader runs the full way from
 * text to entries. The last test reads recorded pages from the fixtures directory instead.
 */
#include "velmora/stores/play/play_search.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/testing/fixtures.hpp"

namespace velmora::stores {
namespace {

using nlohmann::json;

// One result item: [app record], the record holding the package at /0/0, the title at 3, the
// rating at /4/1 and the developer at 14.
json item(const std::string& package, json title, json rating = nullptr,
          std::optional<std::string> developer = std::nullopt) {
    json app = json::array({json::array({package}), nullptr, nullptr, std::move(title),
                            json::array({nullptr, std::move(rating)})});
    // The record has five elements at this point, so nine nulls fill positions 5 to 13 and the
    // developer lands at 14. Without a developer the record stays short, so the reader must cope
    // with a position past the end.
    if (developer) {
        while (app.size() < 14) {
            app.push_back(nullptr);
        }
        app.push_back(*developer);
    }
    return json::array({app});
}

// Keys count up from ds:1 in vector order, so blocks stand in the page in the order a test passes
// them. The tie case depends on that.
std::string page_of(const std::vector<json>& blocks) {
    std::string page;
    int key = 1;
    for (const auto& b : blocks) {
        page += "AF_initDataCallback({key: 'ds:" + std::to_string(key++) +
                "', hash: '2', data:" + b.dump() + ", sideChannel: {}});";
    }
    return page;
}

// A block with `list` at /0/1/0/22/0.
json listed(json list) {
    json block = json::array({json::array({nullptr, json::array({json::array({})})})});
    // The innermost empty array. Nulls take its positions 0 to 21, so the wrapper around the list
    // becomes position 22.
    json& holder = block[0][1][0];
    while (holder.size() < 22) {
        holder.push_back(nullptr);
    }
    holder.push_back(json::array({std::move(list)}));
    return block;
}

// The prefix shows which list an entry came from, and the dot before "app" gives each package the
// dot the reader asks for.
json list_of(std::size_t n, const std::string& prefix) {
    json list = json::array();
    for (std::size_t i = 0; i < n; ++i) {
        list.push_back(item(prefix + ".app" + std::to_string(i), "App " + std::to_string(i)));
    }
    return list;
}

TEST(PlaySearch, EntryFields) {
    auto entry = read_play_search_entry(item("com.a.b", "Title", 4, "Dev"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*entry, (PlaySearchEntry{4.0, "com.a.b", "Title", "Dev"}));
    // A rating that is a string is dropped while the entry stays. A missing developer reads as an
    // empty string, not as a missing value.
    entry = read_play_search_entry(item("com.a.b", "Title", "4.5"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->rating, std::nullopt);
    EXPECT_EQ(entry->developer, "");
    EXPECT_FALSE(read_play_search_entry(item("nodot", "T")));
    EXPECT_FALSE(read_play_search_entry(item("com.a.b", 5)));
    EXPECT_FALSE(read_play_search_entry(json::array()));
    EXPECT_FALSE(read_play_search_entry(json::object()));
}

TEST(PlaySearch, TheLongestListAtTheFixedPlace) {
    auto found = read_play_search(page_of({listed(list_of(20, "a")), listed(list_of(30, "b"))}));
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 30u);
    EXPECT_EQ((*found)[0].package, "b.app0");

    found = read_play_search(page_of({listed(list_of(30, "a")), listed(list_of(30, "b"))}));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ((*found)[0].package, "b.app0");  // a tie: the one found last

    // An empty list at the fixed place is the answer: no scan.
    found = read_play_search(page_of({listed(json::array()), json::array({list_of(5, "c")})}));
    // A scan would turn up the five items in the second block, so an empty list proves that none
    // ran. Empty counts as success, unlike the "no search results" error.
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->empty());
}

TEST(PlaySearch, RepeatsAndUnreadableItemsAreSkipped) {
    // Five items leave three: "a.two" has a number for a title, and the second "a.one" loses to
    // the first, whose title is kept.
    json list = json::array({item("a.one", "One"), item("a.two", 7), item("a.three", "Three"),
                             item("a.one", "One again"), item("a.four", "Four")});
    auto found = read_play_search(page_of({listed(list)}));
    ASSERT_TRUE(found.has_value());
    std::vector<std::string> packages;
    for (const auto& e : *found) {
        packages.push_back(e.package);
    }
    EXPECT_EQ(packages, (std::vector<std::string>{"a.one", "a.three", "a.four"}));
    EXPECT_EQ((*found)[0].title, "One");
}

TEST(PlaySearch, ScanFindsNestedListsWhenTheFixedPlaceIsMissing) {
    // The list sits two levels down beside a number and a string, so it can be found by walking
    // the arrays but not by the fixed path.
    json nested = json::array({1, json::array({"x", list_of(3, "n")})});
    auto found = read_play_search(page_of({nested}));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), 3u);

    // The third item's package has no dot: that array is no candidate.
    json bad = json::array({item("a.b", "A"), item("c.d", "C"), item("nodot", "X")});
    EXPECT_EQ(read_play_search(page_of({json::array({bad})})).error(), "no search results");

    // A list nested inside a candidate is found after it; the longer one wins.
    json inner = list_of(4, "i");
    // The outer array begins with three readable items, which makes it a candidate as well, with
    // three entries against the inner four.
    json outer = json::array({item("o.a", "A"), item("o.b", "B"), item("o.c", "C"), inner});
    found = read_play_search(page_of({outer}));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), 4u);
    EXPECT_EQ((*found)[0].package, "i.app0");
}

TEST(PlaySearch, NoResultsAtAll) {
    EXPECT_EQ(read_play_search("<html></html>").error(), "no search results");
    EXPECT_EQ(read_play_search(page_of({json::array({1, 2})})).error(), "no search results");
}

TEST(PlaySearch, RecordedPages) {
    VELMORA_SKIP_WITHOUT_FIXTURES();
    const auto dir = testing::fixtures_dir() / "stores" / "real" / "play-search";
    auto panda = read_play_search(testing::read_file(dir / "play-search-panda-en-us-2026.html"));
    ASSERT_TRUE(panda.has_value()) << panda.error();
    ASSERT_GE(panda->size(), 10u);
    for (const auto& e : *panda) {
        EXPECT_FALSE(e.title.empty()) << e.package;
    }
    EXPECT_EQ((*panda)[0].package, "com.sinyee.babybus.restaurant");
    EXPECT_EQ((*panda)[0].developer, "BabyBus");
    EXPECT_TRUE((*panda)[0].rating.has_value());

    auto legacy = read_play_search(
        testing::read_file(dir / "play-search-test-keyword-en-2019-legacy-no-afinit.html"));
    EXPECT_EQ(legacy.error(), "no search results");
}

}  // namespace
}  // namespace velmora::stores
