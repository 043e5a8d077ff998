/*
 * Checks how the HTML of an App Store product page becomes app info plus lists of similar apps and
 * of apps by the same developer, and how unreadable pages are refused. Most tests build a JSON
 * tree, let page_with wrap it in the script element the default rules look for, and compare what
 * read_app_page returns. Tests of one block point a single path of the rules at a short member of
 * the root, which keeps their JSON small. find_script, which cuts the data out of the HTML, is
 * also tested directly, on fixed texts and against a regular expression.
 */
#include "velmora/stores/apple/apple_page.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "random_text.hpp"
#include "velmora/testing/fixtures.hpp"

namespace velmora::stores {
namespace {

using nlohmann::json;

// One item of a screenshot shelf. The parts in braces are placeholders the reader has to fill, so
// shot("p1") must come out as an address ending in /p1/600x1300bb.jpg.
json shot(const std::string& name) {
    return {
        {"screenshot", {{"template", "https://is1-ssl.mzstatic.com/" + name + "/{w}x{h}{c}.{f}"}}}};
}

// The app data of a product page in today's layout (what the built-in rules read).
json sample_root() {
    // Several values are awkward on purpose: blanks around the title and description, an average
    // of 4.9 that disagrees with the star counts, a fractional number of ratings, and similar
    // items without a usable id. The expected values in ReadsTheAppAndItsShelves depend on these,
    // so change both together. The two media shelves stay empty here and are filled by the test.
    return json::parse(R"({
      "title": "  Photo Studio  ",
      "lockup": {"developerTagline": "Edit like a pro",
                 "icon": {"template": "https://is1-ssl.mzstatic.com/icon/{w}x{h}{c}.{f}"}},
      "shelfMapping": {
        "description": {"items": [{"paragraph": {"text": " The best editor. "}}]},
        "productRatings": {"items": [{"ratingAverage": 4.9, "totalNumberOfRatings": 12.5,
                                      "ratingCounts": [10, 5, 0, 0, 5]}]},
        "mostRecentVersion": {"items": [{"text": "Bug fixes", "primarySubtitle": "Version 4.2 beta"}]},
        "information": {"items": [{"title": "Seller"}, {"title": "In-App Purchases"}]},
        "product_media_phone_": {"items": []},
        "product_media_pad_": {"items": []},
        "similarItems": {"items": [
            {"adamId": "111", "title": "Other", "developerTagline": "Tag",
             "icon": {"template": "https://is1-ssl.mzstatic.com/o/{w}x{h}{c}.{f}"},
             "rating": 4.123, "bundleId": ""},
            {"title": "No id"},
            {"adamId": 222, "title": "Number id"},
            {"adamId": "333", "title": "Bare", "developerTagline": ""}
        ]},
        "moreByDeveloper": {"items": [{"adamId": "444", "title": "Sibling"}]}
      }
    })");
}

// Puts the root where the default rules expect it: under "data", in the first element of a list,
// under "data" again. The script without an id comes first so that a reader taking any script
// element would fail, and the attribute after the id shows that the id need not end the tag.
std::string page_with(const json& root, const std::string& id = "serialized-server-data") {
    json document = {{"data", json::array({{{"data", root}}})}};
    return "<html><head><script type=\"fake\">{}</script><script type=\"application/json\" id=\"" +
           id + "\" data-x=\"1\">" + document.dump() + "</script></head></html>";
}

TEST(AppPage, ReadsTheAppAndItsShelves) {
    json root = sample_root();
    // The empty object between the two shots has no template. It must be skipped without leaving a
    // gap or ending the list, so p1 and p2 are expected side by side.
    root["shelfMapping"]["product_media_phone_"]["items"] = {shot("p1"), json::object(),
                                                             shot("p2")};
    root["shelfMapping"]["product_media_pad_"]["items"] = {shot("d1")};
    auto read = read_app_page(page_with(root), "123456", default_rules());
    ASSERT_TRUE(read.has_value()) << display_store_error(read.error());
    const auto& info = read->info;
    EXPECT_EQ(info.store, core::Store::ios);
    EXPECT_EQ(info.key, "123456");
    EXPECT_EQ(info.name, "Photo Studio");
    EXPECT_EQ(info.subtitle, "Edit like a pro");
    EXPECT_EQ(info.icon, "https://is1-ssl.mzstatic.com/icon/256x256bb.jpg");
    EXPECT_EQ(info.description, "The best editor.");
    EXPECT_EQ(info.stars, (core::StarCounts{10, 5, 0, 0, 5}));
    // The star counts outrank the stated average of 4.9. They run from five stars down to one:
    // (10*5 + 5*4 + 5*1) / 20 = 75 / 20 = 3.75.
    EXPECT_EQ(info.rating, 3.75);
    // A fractional total is rounded, with the half going up: 12.5 becomes 13.
    EXPECT_EQ(info.ratings, 13u);
    EXPECT_EQ(info.whats_new, "Bug fixes");
    EXPECT_EQ(info.version, "4.2");
    // Comes from the information shelf, where one item is titled "In-App Purchases".
    EXPECT_EQ(info.iap, true);
    EXPECT_EQ(info.screenshots,
              (std::vector<std::string>{"https://is1-ssl.mzstatic.com/p1/600x1300bb.jpg",
                                        "https://is1-ssl.mzstatic.com/p2/600x1300bb.jpg"}));
    EXPECT_EQ(info.ipad_screenshots,
              (std::vector<std::string>{"https://is1-ssl.mzstatic.com/d1/600x1300bb.jpg"}));
    // The developer is a plain string, not an optional, so a page without one gives an empty text.
    EXPECT_EQ(info.developer, "");
    EXPECT_FALSE(info.url || info.price || info.updated || info.bundle_id || info.size_bytes);

    // Two of the four items are dropped: the one without adamId, and the one whose adamId is the
    // number 222, because an id has to be text here.
    ASSERT_EQ(read->similar.size(), 2u);
    const auto& other = read->similar[0];
    EXPECT_EQ(other.key, "111");
    EXPECT_EQ(other.name, "Other");
    EXPECT_EQ(other.subtitle, "Tag");
    EXPECT_EQ(other.icon, "https://is1-ssl.mzstatic.com/o/256x256bb.jpg");
    // A listed app has no star counts to compute from, so its rating is passed on as given.
    EXPECT_EQ(other.rating, 4.123);
    EXPECT_EQ(other.bundle_id, "");  // present even when empty
    EXPECT_FALSE(other.ratings || other.stars);
    EXPECT_EQ(read->similar[1].key, "333");
    // An empty tagline counts as no subtitle, unlike the empty bundle id above, which is kept.
    EXPECT_EQ(read->similar[1].subtitle, std::nullopt);
    ASSERT_EQ(read->by_developer.size(), 1u);
    EXPECT_EQ(read->by_developer[0].name, "Sibling");
    EXPECT_TRUE(read->reviews.empty());
}

// Tests the order of preference in the rating block: an average computed from the star counts
// first, then the stated ratingAverage, then nothing.
TEST(AppPage, RatingBlock) {
    struct Case {
        const char* ratings;
        std::optional<double> rating;
        std::optional<std::uint64_t> total;
        std::optional<core::StarCounts> stars;
    };
    // Row one gives (2*5 + 1*1) / 3 = 3.66667, rounded to five decimals. Counts that are all zero
    // are kept as stars but cannot be divided by, so 4.9 stands. Four counts instead of five are
    // dropped as a whole. In the fourth row 1.5 rounds to 2, while the text and the negative count
    // become 0, which leaves two five-star ratings and an average of 5.0; the total of -4 also
    // becomes 0. A total of 1e30 stops at the largest 64-bit value. A rating given as text, or a
    // block that is a list, yields nothing.
    const Case cases[] = {
        {R"({"ratingAverage": 4.9, "ratingCounts": [2, 0, 0, 0, 1]})", 3.66667, std::nullopt,
         core::StarCounts{2, 0, 0, 0, 1}},
        {R"({"ratingAverage": 4.9, "ratingCounts": [0, 0, 0, 0, 0]})", 4.9, std::nullopt,
         core::StarCounts{0, 0, 0, 0, 0}},
        {R"({"ratingAverage": 4.9, "ratingCounts": [1, 2, 3, 4]})", 4.9, std::nullopt,
         std::nullopt},
        {R"({"ratingAverage": 4, "totalNumberOfRatings": -4, "ratingCounts": [1.5, "x", -2, 0, 0]})",
         5.0, 0u, core::StarCounts{2, 0, 0, 0, 0}},
        {R"({"totalNumberOfRatings": 1e30})", std::nullopt, 18446744073709551615ull, std::nullopt},
        {R"({"ratingAverage": "4.5"})", std::nullopt, std::nullopt, std::nullopt},
        {R"([1, 2])", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        json root = {{"title", "App"}, {"r", json::parse(c.ratings)}};
        Rules rules = default_rules();
        // Sends the reader straight to the member "r", so a case needs no shelves around it.
        rules.apple.ratings = "/r";
        auto read = read_app_page(page_with(root), "1", rules);
        ASSERT_TRUE(read.has_value()) << c.ratings;
        EXPECT_EQ(read->info.rating, c.rating) << c.ratings;
        EXPECT_EQ(read->info.ratings, c.total) << c.ratings;
        EXPECT_EQ(read->info.stars, c.stars) << c.ratings;
    }
}

// The version is the word of the subtitle that holds a digit, not the whole subtitle.
TEST(AppPage, VersionFromTheReleaseNotesSubtitle) {
    struct Case {
        json notes;
        std::optional<std::string> whats_new;
        std::optional<std::string> version;
    };
    // "Version 4.2 beta" gives "4.2", and "v2" keeps its letter. The right-to-left mark before
    // 3.1.0 must not end up in the version, and a no-break space ends a word like a normal one. An
    // empty release note stays an empty text, while numbers in place of texts count as missing.
    const Case cases[] = {
        {{{"primarySubtitle", "Version 4.2 beta"}}, std::nullopt, "4.2"},
        {{{"primarySubtitle", "No digits here"}, {"text", ""}}, "", std::nullopt},
        {{{"primarySubtitle", "الإصدار \u200F3.1.0"}}, std::nullopt, "3.1.0"},
        {{{"primarySubtitle", "v2\u00a0build"}}, std::nullopt, "v2"},
        {{{"text", 5}, {"primarySubtitle", 7}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        json root = {{"title", "App"}, {"n", c.notes}};
        Rules rules = default_rules();
        rules.apple.whats_new = "/n";
        auto read = read_app_page(page_with(root), "1", rules);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->info.whats_new, c.whats_new) << c.notes.dump();
        EXPECT_EQ(read->info.version, c.version) << c.notes.dump();
    }
}

TEST(AppPage, InAppPurchases) {
    // The result is dereferenced unchecked, which works because the root has a title and so the
    // read succeeds.
    auto iap_of = [](json shelves) {
        json root = {{"title", "App"}, {"shelfMapping", std::move(shelves)}};
        return read_app_page(page_with(root), "1", default_rules())->info.iap;
    };
    // The presence of a subscriptions shelf is enough, even when its value is null and the
    // information shelf lists nothing.
    EXPECT_EQ(iap_of({{"subscriptions", nullptr}, {"information", {{"items", json::array()}}}}),
              true);
    EXPECT_EQ(iap_of({{"inAppPurchases", {}}}), true);
    // With neither a purchase shelf nor an information shelf the answer is unknown, which differs
    // from false.
    EXPECT_EQ(iap_of(json::object()), std::nullopt);
    EXPECT_EQ(iap_of({{"information", {{"items", {{{"title", "Seller"}}}}}}}), false);
    // The title is compared with its case, so "in-app" does not count.
    EXPECT_EQ(iap_of({{"information", {{"items", {{{"title", "in-app"}}}}}}}), false);
    EXPECT_EQ(iap_of({{"information", {{"items", "In-App"}}}}), false);
}

// The refusals follow the steps of the read: find the script element, parse it, follow the root
// path, then require a name. Each text tells which step failed.
TEST(AppPage, PagesThatCannotBeRead) {
    EXPECT_EQ(read_app_page(page_with(sample_root(), "other-id"), "1", default_rules()).error(),
              StoreError::unreadable("no data block"));
    EXPECT_EQ(read_app_page("<html>nothing</html>", "1", default_rules()).error(),
              StoreError::unreadable("no data block"));
    // An element that is not closed counts as no element at all.
    EXPECT_EQ(
        read_app_page("<script id=\"serialized-server-data\">{}", "1", default_rules()).error(),
        StoreError::unreadable("no data block"));
    EXPECT_EQ(read_app_page(page_with(json::object()), "1", default_rules()).error(),
              StoreError::unreadable("no name"));
    // U+3000 is the ideographic space. It is trimmed like a plain blank, which leaves no name.
    EXPECT_EQ(read_app_page(page_with({{"title", " \u3000 "}}), "1", default_rules()).error(),
              StoreError::unreadable("no name"));
    EXPECT_EQ(read_app_page(page_with({{"title", 5}}), "1", default_rules()).error(),
              StoreError::unreadable("no name"));

    Rules moved = default_rules();
    // The list under "data" has one element, so index 1 leads nowhere although the JSON itself is
    // sound.
    moved.apple_root = "/data/1/data";
    EXPECT_EQ(read_app_page(page_with(sample_root()), "1", moved).error(),
              StoreError::unreadable("data block moved"));

    // The value is missing, and the closing brace the parser trips over is the seventh character,
    // hence column 7 in the message below.
    auto broken = read_app_page("<script id=\"serialized-server-data\">{\"a\": }</script>", "1",
                                default_rules());
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind(), StoreErrorKind::unreadable);
    EXPECT_NE(broken.error().text().find("line 1, column 7"), std::string::npos)
        << broken.error().text();
}

TEST(AppPage, ScriptElementFromTheRules) {
    Rules rules = default_rules();
    // Used as a pattern, this id would not even match itself, since "+" and the parentheses have a
    // special meaning there.
    rules.apple_script_id = "my.data+(1)";
    json document = {{"data", json::array({{{"data", sample_root()}}})}};
    std::string page = "<script id=\"my.data+(1)\">" + document.dump() + "</script>";
    auto read = read_app_page(page, "9", rules);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->info.name, "Photo Studio");
    // Letters of the id are literal, not pattern characters.
    EXPECT_FALSE(read_app_page("<script id=\"myXdata+(1)\">{}</script>", "9", rules).has_value());

    EXPECT_EQ(find_script("<script>a</script><script id=\"x\">b</script>", "x"), "b");
    // The opening tag may contain a line break before its bracket, and the content may span lines.
    EXPECT_EQ(find_script("<script id=\"x\"\n>multi\nline</script>", "x"), "multi\nline");
    // The attribute must lie inside the opening tag.
    EXPECT_EQ(find_script("<script>id=\"x\"</script>", "x"), std::nullopt);
    // The tag name is compared by its beginning alone, as in the regular expression of the random
    // test below.
    EXPECT_EQ(find_script("<scripts id=\"x\">c</script>", "x"), "c");
}

TEST(AppPage, ManyScriptOpeningsBeforeOneClosingBracket) {
    // Openings without the id that all end at the same ">": the page is still read in one pass,
    // and the element after them is found.
    std::string openings;
    // Each opening has 8 characters, so the run is 24,000 long. Scanning from every opening to the
    // shared bracket would take about 36 million steps.
    for (int i = 0; i < 3000; ++i) {
        openings += "<script ";
    }
    EXPECT_EQ(find_script(openings + ">a</script><script id=\"x\">b</script>", "x"), "b");
    EXPECT_EQ(find_script(openings + ">a</script>", "x"), std::nullopt);
    // The id belongs to the last opening, but the tag text from the first opening to the bracket
    // holds it too; either way the content is "a".
    EXPECT_EQ(find_script(openings + "id=\"x\">a</script>", "x"), "a");
    EXPECT_EQ(
        find_script(openings + "id=\"y\">a</script>" + openings + " id=\"x\" >c</script>", "x"),
        "c");
    // Without any closing bracket there is no tag, so the search has to end with nothing.
    EXPECT_EQ(find_script(openings, "x"), std::nullopt);
}

TEST(AppPage, AddressOfAProductPage) {
    EXPECT_EQ(app_page_address("123456789", "us"), "https://apps.apple.com/us/app/id123456789");
    // The id is inserted unchecked, so an empty one still gives an address.
    EXPECT_EQ(app_page_address("", "de"), "https://apps.apple.com/de/app/id");
}

TEST(AppPage, RecordedPagesOfAnOlderLayout) {
    VELMORA_SKIP_WITHOUT_FIXTURES();
    const auto dir = testing::fixtures_dir() / "stores" / "real" / "appstore-page";
    for (const char* file : {"appstore-page-shoebox-us-id363590051-netflix-2023.html",
                             "appstore-page-shoebox-vn-id1193542964-2023.html"}) {
        // Both pages get the same key. It plays no part in the result, because the read fails
        // before any app is built.
        auto read = read_app_page(testing::read_file(dir / file), "363590051", default_rules());
        ASSERT_FALSE(read.has_value()) << file;
        EXPECT_EQ(read.error(), StoreError::unreadable("no data block")) << file;
    }
}

TEST(AppPage, ScriptFinderSameAsThePatternOnRandomPages) {
    // The reference for find_script: [^>]* keeps the id inside the opening tag, and the lazy group
    // ends the content at the first closing tag.
    static const std::regex script(R"(<script[^>]*id="d"[^>]*>([\s\S]*?)</script>)");
    RandomText pages(
        {"<script", ">", "id=\"d\"", " ", "a", "</script>", "\"", "<", "id=\"e\"", "\n"});
    int matched = 0;
    for (int round = 0; round < 5000; ++round) {
        // Needs a name of its own, because the match holds iterators into this string.
        const std::string page = pages.next();
        std::smatch match;
        std::optional<std::string> expected;
        if (std::regex_search(page, match, script)) {
            expected = match[1].str();
        }
        auto found = find_script(page, "d");
        matched += expected ? 1 : 0;
        ASSERT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, expected) << page;
    }
    // Guards against a test that passes because hardly any page has the element: more than 100 of
    // the 5000 must match.
    EXPECT_GT(matched, 100);
}

}  // namespace
}  // namespace velmora::stores
