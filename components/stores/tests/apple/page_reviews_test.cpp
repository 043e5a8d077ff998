#include "velmora/stores/apple/page_reviews.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "velmora/testing/fixtures.hpp"

namespace velmora::stores {
namespace {

std::string review(const std::string& id, const std::string& rating,
                   const std::string& rest = R"("title":"T","contents":"C","date":"2024-01-02")") {
    return R"({"$kind":"Review","id":)" + id + R"(,"rating":)" + rating +
           (rest.empty() ? "" : "," + rest) + "}";
}

std::vector<std::string> keys(const std::vector<StoreReview>& reviews) {
    std::vector<std::string> out;
    for (const auto& r : reviews) {
        out.push_back(r.key + ":" + std::to_string(r.stars));
    }
    return out;
}

TEST(PageReviews, ReadsEachReviewObject) {
    std::string page =
        "<script>{\"x\":[" + review(R"("1")", "5") + "," +
        review(R"("2")", "3", R"("title":"A \"quoted\" \u00e9","extra":{"n":[1,2]})") +
        "]}</script>";
    auto reviews = read_page_reviews(page);
    ASSERT_EQ(reviews.size(), 2u);
    EXPECT_EQ(reviews[0], (StoreReview{"1", 5, "T", "C", std::nullopt, "2024-01-02", 0}));
    EXPECT_EQ(reviews[1].title, "A \"quoted\" é");
    EXPECT_EQ(reviews[1].body, "");
    EXPECT_EQ(reviews[1].time, "");
}

TEST(PageReviews, OnlyTextIdsAndWholeRatingsFromOneToFive) {
    std::string page = review(R"("a")", "0") + review(R"("b")", "4.5") + review(R"("c")", "5") +
                       review("7", "4") + review(R"("d")", "6") + review(R"("e")", "4e0") +
                       review(R"("f")", "\"4\"") + review(R"("g")", "-1") + review(R"("h")", "1");
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"c:5", "h:1"}));
}

TEST(PageReviews, FirstOfTwoWithTheSameIdWins) {
    std::string page = review(R"("1")", "2") + review(R"("2")", "3") + review(R"("1")", "5");
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"1:2", "2:3"}));
}

TEST(PageReviews, OnlyTheExactMarkerCounts) {
    std::string spaced = R"({"$kind": "Review","id":"1","rating":5})";
    std::string other = R"({"$kind":"Reviews","id":"2","rating":5})";
    EXPECT_TRUE(read_page_reviews(spaced + other + "no marker").empty());
    EXPECT_TRUE(read_page_reviews("").empty());
}

TEST(PageReviews, CutOffAndDamagedObjectsAreSkipped) {
    // The last object breaks off before its closing brace.
    std::string page = review(R"("1")", "5") + "," + review(R"("2")", "4") + "," +
                       R"({"$kind":"Review","id":"3","rating":5,"title":"cut)";
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"1:5", "2:4"}));

    // A damaged object in the middle, and one whose string holds a raw line feed.
    page = review(R"("1")", "5") + R"({"$kind":"Review","id":"x","rating":5,,})" +
           R"({"$kind":"Review","id":"y","rating":5,"title":"a
b"})" + review(R"("2")", "1");
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"1:5", "2:1"}));

    // What follows the end of an object is never looked at.
    page = review(R"("1")", "5") + "}}]]garbage";
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"1:5"}));
}

TEST(PageReviews, NestedReviewsAndReviewsInsideBrokenObjects) {
    // A review nested in another is its own review too.
    std::string page =
        R"({"$kind":"Review","id":"outer","rating":4,"reply":)" + review(R"("inner")", "2") + "}";
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"outer:4", "inner:2"}));

    // An object cut off after a complete nested review: the nested one stays.
    page = R"({"$kind":"Review","id":"outer","rating":4,"reply":)" + review(R"("inner")", "2") +
           R"(,"more": [1, 2)";
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"inner:2"}));

    // A nested review that breaks the grammar breaks the object around it.
    page = R"({"$kind":"Review","id":"outer","rating":4,"reply":{"$kind":"Review",}})";
    EXPECT_TRUE(read_page_reviews(page).empty());

    // A string that runs into the next marker ends there and breaks the object.
    page = R"({"$kind":"Review","id":"a","rating":5,"title":"open )" + review(R"("b")", "3");
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"b:3"}));
}

TEST(PageReviews, RepeatedKeysTakeTheLastValue) {
    std::string page =
        R"({"$kind":"Review","id":"1","rating":5,"rating":2,"title":"a","title":"b"})";
    auto reviews = read_page_reviews(page);
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0].stars, 2);
    EXPECT_EQ(reviews[0].title, "b");
}

TEST(PageReviews, DeeplyNestedCutOffDataStaysQuick) {
    // Every object is cut off and each one holds all the later ones; a parse per marker to the
    // end of the text would be quadratic, so this covers the single-pass scan.
    std::string page;
    for (int i = 0; i < 20000; ++i) {
        page += R"({"$kind":"Review","id":")" + std::to_string(i) + R"(","rating":5,"x":[)";
    }
    EXPECT_TRUE(read_page_reviews(page).empty());
    // The same with every object closed: all of them are read.
    for (int i = 0; i < 20000; ++i) {
        page += "]}";
    }
    EXPECT_EQ(read_page_reviews(page).size(), 20000u);
}

TEST(PageReviews, AReviewHoldingAMillionArraysDeepIsStillRead) {
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    const std::string page =
        "<script>" + review(R"("1")", "4", R"("title":"Té","x":)" + deep + R"(,"contents":"C")") +
        "</script>";
    auto reviews = read_page_reviews(page);
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0].title, "Té");
    EXPECT_EQ(reviews[0].body, "C");
}

TEST(PageReviews, RecordedPagesOfAnOlderLayoutHoldNoReviewObjects) {
    VELMORA_SKIP_WITHOUT_FIXTURES();
    const auto dir = testing::fixtures_dir() / "stores" / "real" / "appstore-page";
    for (const char* file : {"appstore-page-shoebox-us-id363590051-netflix-2023.html",
                             "appstore-page-shoebox-vn-id1193542964-2023.html"}) {
        EXPECT_TRUE(read_page_reviews(testing::read_file(dir / file)).empty()) << file;
    }
}

}  // namespace
}  // namespace velmora::stores

namespace velmora::stores {
namespace {

// The plain reading, one JSON reader run per marker that stops after its value: the scan must
// give exactly the same reviews on any text.
std::vector<StoreReview> reference_reviews(std::string_view page) {
    std::vector<StoreReview> reviews;
    std::vector<std::string> seen;
    for (std::size_t at = page.find(review_marker); at != std::string_view::npos;
         at = page.find(review_marker, at + review_marker.size())) {
        nlohmann::json value;
        nlohmann::detail::json_sax_dom_parser<nlohmann::json> sax(value, false);
        std::string rest(page.substr(at));
        if (!nlohmann::json::sax_parse(rest, &sax, nlohmann::json::input_format_t::json, false)) {
            continue;
        }
        auto id = value.find("id");
        auto rating = value.find("rating");
        if (id == value.end() || !id->is_string() || rating == value.end() ||
            !rating->is_number_unsigned() || *rating < 1 || *rating > 5) {
            continue;
        }
        std::string key = id->get<std::string>();
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            continue;
        }
        seen.push_back(key);
        auto text = [&](const char* name) {
            auto it = value.find(name);
            return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        reviews.push_back({key, static_cast<std::uint8_t>(rating->get<int>()), text("title"),
                           text("contents"), std::nullopt, text("date"), 0});
    }
    return reviews;
}

// Random texts: JSON values full of review objects (nested in each other too), then damaged by
// cutting them off or overwriting characters.
class RandomPages {
  public:
    std::string page() {
        std::string text = pick({"<script>", "", "x\":"});
        text += value(0);
        if (coin(3)) {
            text = text.substr(0, below(text.size() + 1));
        }
        for (auto i = below(3); i > 0 && !text.empty(); --i) {
            static constexpr char noise[] = "{}[]\",:\\ a5-";
            text[below(text.size())] = noise[below(sizeof noise - 1)];
        }
        return text;
    }

  private:
    std::uint32_t next() {
        seed_ = seed_ * 1664525u + 1013904223u;
        return seed_ >> 8;
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
    bool coin(int n) { return below(static_cast<std::size_t>(n)) == 0; }
    std::string pick(std::initializer_list<const char*> options) {
        return *(options.begin() + below(options.size()));
    }
    std::string blank() { return coin(3) ? pick({" ", "\n", "\t "}) : ""; }

    std::string value(int depth) {
        switch (depth > 3 ? below(3) : below(6)) {
            case 0:
                return pick({"1", "-2.5e3", "0", "true", "null", "false"});
            case 1:
                return pick({"\"s\"", "\"\\u00e9\\\"q\"", "\"\"", "\"{\\\"$kind\\\"\""});
            case 2:
            case 3:
                return review(depth);
            case 4: {
                std::string a = "[";
                for (auto i = below(4); i > 0; --i) {
                    a += blank() + value(depth + 1) + (i > 1 ? "," : "");
                }
                return a + "]";
            }
            default: {
                std::string o = "{";
                for (auto i = below(3); i > 0; --i) {
                    o += "\"k" + std::to_string(i) + "\":" + blank() + value(depth + 1) +
                         (i > 1 ? "," : "");
                }
                return o + "}";
            }
        }
    }

    std::string review(int depth) {
        std::string r(review_marker);
        std::vector<std::string> members;
        members.push_back("\"id\":" + pick({"\"a\"", "\"b\"", "\"c\"", "7", "\"a\\u0062\""}));
        members.push_back("\"rating\":" + pick({"1", "3", "5", "0", "6", "4.5", "2e0"}));
        if (coin(2)) {
            members.push_back("\"title\":" + pick({"\"T\"", "\"T\\n2\"", "5"}));
        }
        if (coin(2)) {
            members.push_back("\"contents\":\"body\"");
        }
        if (coin(3)) {
            members.push_back("\"date\":\"2024\"");
        }
        if (coin(2)) {
            members.push_back("\"reply\":" + value(depth + 1));
        }
        if (coin(4)) {
            members.push_back("\"rating\":" + pick({"2", "x"}));
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            r += blank() + members[i] + (i + 1 < members.size() ? "," : "");
        }
        return r + blank() + "}";
    }

    std::uint32_t seed_ = 12345;
};

TEST(PageReviews, SameReviewsAsOneJsonReadPerMarkerOnRandomTexts) {
    RandomPages pages;
    std::size_t found = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string page = pages.page();
        auto expected = reference_reviews(page);
        found += expected.size();
        ASSERT_EQ(read_page_reviews(page), expected) << page;
    }
    EXPECT_GT(found, 300u);  // the texts do hold readable reviews
}

}  // namespace
}  // namespace velmora::stores
