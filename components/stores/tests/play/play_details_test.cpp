/*
 * Checks how a Play details page is turned into app data and reviews. The helpers build JSON
 * blocks with values at chosen index paths, wrap them in the script calls that such a page
 * carries, and join them into a page. The tests then follow the reading path: finding the data
 * blocks, choosing the one that belongs to the package, reading its fields and picking the review
 * block. Recorded pages check the same path on real input, and two tests compare the hand-written
 * scanners with plain regular expressions on random text.
 */
#include "velmora/stores/play/play_details.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "random_text.hpp"
#include "velmora/testing/fixtures.hpp"

namespace velmora::stores {
namespace {

using nlohmann::json;

// Puts `value` at a path of array indexes, growing arrays with nulls on the way.
void put(json& root, std::initializer_list<std::size_t> path, json value) {
    // Walks down one level per index. On an empty value the path {1, 2, 0, 0} with "App" gives
    // [null, [null, null, [["App"]]]].
    json* at = &root;
    for (std::size_t index : path) {
        // Anything that is not an array is replaced, so a path that runs through an earlier plain
        // value wipes that value out.
        if (!at->is_array()) {
            *at = json::array();
        }
        // The array must hold index + 1 entries before the index can be used; the nulls stand for
        // fields the page leaves empty.
        while (at->size() <= index) {
            at->push_back(nullptr);
        }
        // The pointer is taken after the growing is done, because push_back may move the entries
        // to new memory.
        at = &(*at)[index];
    }
    *at = std::move(value);
}

// Writes the data as compact JSON inside one complete script call. The key must be a number, as
// the scanner accepts digits alone after "ds:".
std::string block_call(int key, const json& data) {
    return "AF_initDataCallback({key: 'ds:" + std::to_string(key) +
           "', hash: '7', data:" + data.dump() + ", sideChannel: {}});";
}

// A details block whose app root holds the given fields (paths below the root "/1/2").
json details_block(const std::string& name, const std::string& package = "") {
    json block;
    put(block, {1, 2, 0, 0}, name);
    // Without a package the block names no owner, which some tests need: such a block is accepted
    // for whatever package is asked for.
    if (!package.empty()) {
        put(block, {1, 2, 77, 0}, package);
    }
    return block;
}

// The block must come from details_block, which creates the entry at [1][2]. The reference points
// into the block, so it stays good while values are put below it, but not if the arrays above it
// grow.
json& app_root(json& block) {
    return block[1][2];
}

// Numbers the keys from 0 and keeps the order of the vector, so that order is the page order on
// which the choice between blocks depends.
std::string page_of(const std::vector<json>& blocks) {
    std::string page = "<html><script>";
    int key = 0;
    for (const auto& b : blocks) {
        page += block_call(key++, b) + "\n</script><script>";
    }
    return page + "</script></html>";
}

TEST(PlayPackage, AcceptsPackageNamesOnly) {
    // A name needs at least two parts joined by dots, made of ASCII letters, digits and
    // underscores. A part may start with a digit.
    for (const char* ok : {"com.example.app", "a.b", "A1.b_2", "1a.2b"}) {
        EXPECT_TRUE(is_play_package(ok)) << ok;
    }
    // 2 + 197 = 199 bytes is still accepted; the same name with one more letter, 200 bytes, is in
    // the refused list below.
    const std::string long_name = "a." + std::string(197, 'b');  // 199 bytes
    EXPECT_TRUE(is_play_package(long_name));
    for (const std::string& bad : std::vector<std::string>{
             "example", ".a", "a.", "a..b", "a.b-c", "my app.b", "", "é.a", long_name + "c"}) {
        EXPECT_FALSE(is_play_package(bad)) << bad;
    }
}

TEST(PlayPageAddress, LanguageFromTheCountryTableAndCountryInUpperCase) {
    EXPECT_EQ(play_page_address("com.a.b", "us"),
              "https://play.google.com/store/apps/details?id=com.a.b&hl=en&gl=US");
    EXPECT_EQ(play_page_address("com.a.b", "de"),
              "https://play.google.com/store/apps/details?id=com.a.b&hl=de&gl=DE");
    EXPECT_EQ(play_page_address("com.a.b", "tw"),
              "https://play.google.com/store/apps/details?id=com.a.b&hl=zh&gl=TW");
    // A country that is not in the table gets English, but its code is still passed on in upper
    // case.
    EXPECT_EQ(play_page_address("com.a.b", "xx"),
              "https://play.google.com/store/apps/details?id=com.a.b&hl=en&gl=XX");
    EXPECT_EQ(play_app_url("com.a.b"), "https://play.google.com/store/apps/details?id=com.a.b");
}

TEST(PlayDataBlocks, FindsEveryCompleteCallInPageOrder) {
    // Three of these six calls count. The one with key "ds:x" has no number, the one with
    // "[broken" holds no valid JSON, and the last has no closing part. An empty hash and line
    // breaks inside the data are fine.
    std::string page =
        block_call(3, json::parse("[1]")) + "junk" +
        "AF_initDataCallback({key: 'ds:x', hash: '1', data:[9], sideChannel: {}});" +
        block_call(4, json::parse(R"([{"a": "multi\nline"}])")) +
        "AF_initDataCallback({key: 'ds:5', hash: '1', data:[broken, sideChannel: {}});" +
        "AF_initDataCallback({key: 'ds:6', hash: '', data:\n[2,\n3], sideChannel: {}});" +
        "AF_initDataCallback({key: 'ds:7', hash: '1', data:[4]";  // never closed
    auto blocks = play_data_blocks(page);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], json::parse("[1]"));
    // The block's text holds the escape \n, which parsing turns into a real line feed.
    EXPECT_EQ(blocks[1][0]["a"], "multi\nline");
    EXPECT_EQ(blocks[2], json::parse("[2,3]"));
    EXPECT_TRUE(play_data_blocks("<html>no data</html>").empty());
}

// A block nested past the limit of all outside JSON is passed over as it is read, however deep,
// and the page reads from its other blocks; one at the limit still reads.
TEST(PlayDataBlocks, ABlockNestedTooDeepIsPassedOver) {
    // Gives a call whose data is `depth` arrays inside each other, the innermost one empty.
    const auto nested = [](std::size_t depth) {
        return "AF_initDataCallback({key: 'ds:9', hash: '7', data:" + std::string(depth, '[') +
               std::string(depth, ']') + ", sideChannel: {}});";
    };
    const std::string details = block_call(1, details_block("Mine", "com.my.app"));
    // 65 is one level over the limit. A million levels would run a reader that calls itself once
    // per level out of stack, so passing over the block must not depend on its depth.
    for (const std::size_t depth : {std::size_t{65}, std::size_t{1'000'000}}) {
        SCOPED_TRACE(depth);
        const std::string page = "<script>" + nested(depth) + "</script><script>" + details;
        ASSERT_EQ(play_data_blocks(page).size(), 1u);
        auto read = read_play_page(page, "com.my.app", default_rules());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->info.name, "Mine");
    }
    // 64 levels are still within the limit, so both the nested block and the details block are
    // found.
    EXPECT_EQ(play_data_blocks(nested(64) + details).size(), 2u);
}

TEST(HtmlToText, BreaksParagraphsTagsAndEntities) {
    // <br>, <br/> and </p> become line feeds and other tags vanish. The line feed from the last
    // </p> is trimmed off at the end.
    EXPECT_EQ(html_to_text("<p>One<br>two<br/>three &amp; four</p><p>Five</p>"),
              "One\ntwo\nthree & four\nFive");
    // The three breaking tags are matched in exactly that spelling. With a space or in capitals
    // they are ordinary tags and leave nothing behind.
    EXPECT_EQ(html_to_text("a<br />b<BR>c</P>d"), "abcd");
    EXPECT_EQ(html_to_text("  <b></b>  "), "");
    // A tag needs at least one character between its brackets, so <> stays as text.
    EXPECT_EQ(html_to_text("a<>b"), "a<>b");
    EXPECT_EQ(html_to_text("1 < 2 <> 3"), "1  3");  // "< 2 <>" is one tag
    EXPECT_EQ(html_to_text("1 < 2"), "1 < 2");
    // Entities are decoded once: &amp;lt; becomes &lt; and is not decoded again to a bare bracket.
    EXPECT_EQ(html_to_text("x &amp;lt;y&amp;gt;"), "x &lt;y&gt;");
}

TEST(PlayTags, NestedTagsEachOnce) {
    std::vector<std::string> tags;
    // A tag is an array that starts with a text followed by an array; more entries may follow. The
    // lone "x" is no tag, and the second "Puzzle" is dropped because it was collected before.
    collect_play_tags(json::parse(R"([[["Puzzle", []], [["Offline", [1]], ["Puzzle", []]]],
                                      "x", [["Casual", [], "more"]]])"),
                      tags);
    EXPECT_EQ(tags, (std::vector<std::string>{"Puzzle", "Offline", "Casual"}));
    tags.clear();
    // The walk goes through arrays and not into objects, so a well-formed tag under a key is not
    // found.
    collect_play_tags(json::parse(R"({"a": ["Tag", []]})"), tags);
    EXPECT_TRUE(tags.empty());
}

TEST(PlayPage, ReadsEveryFieldThroughThePointers) {
    // The spaces around the name are there to be trimmed; the name is expected back as "Little
    // Game".
    json block = details_block("  Little Game  ", "com.example.game");
    json& root = app_root(block);
    put(root, {13, 0}, "1,000+");
    put(root, {51, 0, 1}, 4.25);
    // Entry 0 is unused, and entries 1 to 5 hold the counts for one to five stars, each in its
    // second place. The result runs the other way round, from five stars down: 50, 4, 3, 2, 1.
    put(root, {51, 1}, json::parse("[null, [0, 1], [0, 2], [0, 3], [0, 4], [0, 50]]"));
    put(root, {51, 2, 1}, 60);
    put(root, {68, 0}, " Maker ");
    put(root, {68, 2}, "12345");
    put(root, {72, 0, 1}, "<p>Great game<br>Play now &amp; win</p>");
    put(root, {73, 0, 1}, "Short <b>text</b>");
    json shot_a, shot_b;
    put(shot_a, {3, 2}, "https://play-lh.googleusercontent.com/a");
    put(shot_b, {3, 2}, "https://play-lh.googleusercontent.com/b");
    // The empty array between the two screenshots has no address, so it is skipped and the other
    // two keep their order.
    put(root, {78, 0}, json::array({shot_a, json::array(), shot_b}));
    // The category's name comes first and its id third; the middle entry is not used.
    put(root, {79, 0, 0}, json::array({"Puzzle", "x", "GAME_PUZZLE"}));
    put(root, {95, 0, 3, 2}, "https://play-lh.googleusercontent.com/icon");
    put(root, {118}, json::parse(R"([[["Brain", []], ["Logic", []]]])"));
    put(root, {140, 0, 0, 0}, "2.1.0");
    put(root, {144, 1, 1}, "Bug fixes");
    // Zero is a real time, the start of 1970, and must not be taken for a missing value.
    put(root, {145, 0, 1, 0}, 0);

    auto read = read_play_page(page_of({block}), "com.example.game", default_rules());
    // Stops the test here on failure, because the lines below read through the result, which holds
    // no info after an error.
    ASSERT_TRUE(read.has_value()) << display_store_error(read.error());
    const core::AppInfo& info = read->info;
    EXPECT_EQ(info.store, core::Store::play);
    EXPECT_EQ(info.key, "com.example.game");
    EXPECT_EQ(info.name, "Little Game");
    EXPECT_EQ(info.subtitle, "Short text");
    EXPECT_EQ(info.developer, "Maker");
    EXPECT_EQ(info.developer_id, "12345");
    // A size is added to the end of image addresses: =w256 for the icon and =w600-h1300 for
    // screenshots.
    EXPECT_EQ(info.icon, "https://play-lh.googleusercontent.com/icon=w256");
    EXPECT_EQ(info.url, "https://play.google.com/store/apps/details?id=com.example.game");
    EXPECT_EQ(info.price, std::nullopt);
    EXPECT_EQ(info.rating, 4.25);
    EXPECT_EQ(info.ratings, 60u);
    EXPECT_EQ(info.stars, (core::StarCounts{50, 4, 3, 2, 1}));
    ASSERT_EQ(info.categories.size(), 1u);
    EXPECT_EQ(info.categories[0], (core::Category{"GAME_PUZZLE", "Puzzle"}));
    EXPECT_EQ(info.tags, (std::vector<std::string>{"Brain", "Logic"}));
    EXPECT_EQ(info.version, "2.1.0");
    EXPECT_EQ(info.updated, "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(info.description, "Great game\nPlay now & win");
    EXPECT_EQ(info.whats_new, "Bug fixes");
    EXPECT_EQ(info.screenshots,
              (std::vector<std::string>{"https://play-lh.googleusercontent.com/a=w600-h1300",
                                        "https://play-lh.googleusercontent.com/b=w600-h1300"}));
    EXPECT_EQ(info.installs, "1,000+");
    EXPECT_TRUE(info.ipad_screenshots.empty());
    EXPECT_TRUE(read->similar.empty());
    EXPECT_TRUE(read->reviews.empty());
}

TEST(PlayPage, OddValuesLeaveFieldsAbsent) {
    // Reads a page whose app has a name and the one value under test, so an absent field in the
    // result is due to that value. The info is returned as a copy, since the read result ends with
    // the call.
    auto read_with = [](std::initializer_list<std::size_t> path, json value) {
        json block = details_block("App");
        put(app_root(block), path, std::move(value));
        auto read = read_play_page(page_of({block}), "a.b", default_rules());
        EXPECT_TRUE(read.has_value());
        return read->info;
    };
    // The histogram must have exactly six entries; with five or with seven the star counts are
    // absent as a whole.
    EXPECT_FALSE(read_with({51, 1}, json::parse("[[], [0,1], [0,2], [0,3], [0,4]]")).stars);
    EXPECT_FALSE(
        read_with({51, 1}, json::parse("[[], [0,1], [0,2], [0,3], [0,4], [0,5], [0,6]]")).stars);
    // With six entries the histogram stands, and each entry that can't be read counts as 0: no
    // array, no second value, a negative number, a fraction and a text.
    EXPECT_EQ(read_with({51, 1}, json::parse(R"([[], 7, [0], [0, -3], [0, 2.5], [0, "9"]])")).stars,
              (core::StarCounts{0, 0, 0, 0, 0}));
    EXPECT_FALSE(read_with({145, 0, 1, 0}, 1.5).updated);
    // The largest unsigned 64-bit number does not fit a signed time. The next one does fit, but
    // lies far beyond the years a date can show.
    EXPECT_FALSE(read_with({145, 0, 1, 0}, json(18446744073709551615ull)).updated);
    EXPECT_FALSE(read_with({145, 0, 1, 0}, json(9223372036854775807ll)).updated);
    // Times before 1970 are allowed: -86400 seconds is one day earlier.
    EXPECT_EQ(read_with({145, 0, 1, 0}, -86400).updated, "1969-12-31T00:00:00+00:00");
    EXPECT_EQ(read_with({145, 0, 1, 0}, 1700000000).updated, "2023-11-14T22:13:20+00:00");
    EXPECT_FALSE(read_with({51, 2, 1}, -5).ratings);
    EXPECT_FALSE(read_with({51, 0, 1}, "4.5").rating);
    EXPECT_EQ(read_with({72, 0, 1}, "<br/>").description, "");  // present, though empty
    // Text that is blank as it stands counts as absent, unlike the <br/> above, which is empty
    // only once its tag has been read.
    EXPECT_FALSE(read_with({72, 0, 1}, "   ").description);
    // The id in the third place has to be a text; a name alone makes no category.
    EXPECT_TRUE(read_with({79, 0, 0}, json::parse(R"(["Name", "x", 7])")).categories.empty());
    // The developer is a plain text rather than an optional one, so a value of the wrong type
    // leaves it empty.
    EXPECT_EQ(read_with({68, 0}, 5).developer, "");
    EXPECT_FALSE(read_with({95, 0, 3, 2}, " ").icon);
}

TEST(PlayPage, ChoosesTheDetailsBlockOfThePackage) {
    json other = details_block("Other", "com.other.app");
    json without_package = details_block("Mine");
    json not_details = json::parse(R"([[1], [2]])");
    // The first block has nothing at "/1/2" and the second names another package. The third names
    // none, which is enough for it to be taken.
    auto read = read_play_page(page_of({not_details, other, without_package}), "com.my.app",
                               default_rules());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->info.name, "Mine");

    json named = details_block("Named", "com.my.app");
    read = read_play_page(page_of({other, named, without_package}), "com.my.app", default_rules());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->info.name, "Named");

    // The rules' key test decides which blocks can be the details block.
    Rules rules = default_rules();
    // The test is a path from the top of the block, not from the app root. The block without a
    // package has just two entries, so nothing is at index 9 and it drops out although it comes
    // first.
    rules.play_root_key_test = "/9";
    json keyed = details_block("Keyed");
    // Grows the outer array to ten entries and leaves the app data at [1][2] in place.
    put(keyed, {9}, "yes");
    read = read_play_page(page_of({without_package, keyed}), "com.my.app", rules);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->info.name, "Keyed");
}

TEST(PlayPage, FailuresOfAPageWithoutTheApp) {
    auto no_details = StoreError::unreadable("no details block");
    EXPECT_EQ(read_play_page("<html></html>", "a.b", default_rules()).error(), no_details);
    EXPECT_EQ(read_play_page(page_of({json::parse("[[1]]")}), "a.b", default_rules()).error(),
              no_details);
    // A block that names another package is never used as a last resort, even when it is the only
    // one on the page.
    EXPECT_EQ(read_play_page(page_of({details_block("X", "c.d")}), "a.b", default_rules()).error(),
              no_details);
    // The key test passes but the block has no app root at "/1/2": no later block is tried.
    Rules rules = default_rules();
    rules.play_root_key_test = "/0";
    EXPECT_EQ(read_play_page(page_of({json::parse(R"(["k"])"), details_block("Y")}), "a.b", rules)
                  .error(),
              no_details);
    // Here the details block is found but its name is blank after trimming, so the error differs
    // from that of a page with no block.
    EXPECT_EQ(read_play_page(page_of({details_block(" \t ")}), "a.b", default_rules()).error(),
              StoreError::unreadable("no name"));
    rules = default_rules();
    // Field paths start at the app root, which has a single entry here, so "/5" finds no name.
    rules.play.title = "/5";
    EXPECT_EQ(read_play_page(page_of({details_block("Z")}), "a.b", rules).error(),
              StoreError::unreadable("no name"));
}

// Builds one entry as the page stores it: id, author, stars, an unused place, body, time in
// seconds, votes, three unused places and the version at index 10.
json review(const std::string& key, int stars, const std::string& body) {
    return json::array({key, json::array({"Reviewer"}), stars, nullptr, body,
                        json::array({1700000000, 5}), 3, nullptr, nullptr, nullptr, "1.2"});
}

TEST(PlayPage, ReviewsOfTheLongestReviewBlock) {
    json details = details_block("App");
    json small = json::array({json::array({review("s1", 5, "short")})});
    // Four entries, two of them readable: the second has an empty author array and the third has 6
    // stars, outside the range 1 to 5.
    json big = json::array({json::array({review("b1", 4, "<b>kept as is</b>"),
                                         json::parse(R"(["x", [], 3, null, "no author"])"),
                                         review("b2", 6, "bad stars"), review("b3", 1, "last")})});
    json tie = json::array({json::array(
        {review("t1", 2, "a"), review("t2", 2, "b"), review("t3", 2, "c"), review("t4", 2, "d")})});
    auto read = read_play_page(page_of({small, details, big}), "a.b", default_rules());
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->reviews.size(), 2u);
    const StoreReview& first = read->reviews[0];
    EXPECT_EQ(first.key, "b1");
    EXPECT_EQ(first.stars, 4);
    EXPECT_EQ(first.title, "");
    // Review bodies are passed on as they are; they do not go through the HTML step that
    // descriptions do.
    EXPECT_EQ(first.body, "<b>kept as is</b>");
    EXPECT_EQ(first.version, "1.2");
    EXPECT_EQ(first.time, "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(first.votes, 3u);
    EXPECT_EQ(read->reviews[1].key, "b3");

    // Equal entry counts: the later block.
    read = read_play_page(page_of({big, tie, details}), "a.b", default_rules());
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->reviews.size(), 4u);
    EXPECT_EQ(read->reviews[0].key, "t1");

    // A short entry still reads. The "x" in place of the time array gives an empty time, -1 votes
    // become 0, and with no index 10 there is no version.
    auto bare = read_play_review(json::parse(R"(["k", ["n"], 3, null, "", "x", -1])"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->time, "");
    EXPECT_EQ(bare->votes, 0u);
    EXPECT_EQ(bare->version, std::nullopt);
}

// One recorded page and what it should give. A null name means that reading must fail.
struct RealPage {
    const char* file;
    const char* package;
    const char* name;  // none: an older layout
};

TEST(PlayPage, RecordedPages) {
    const RealPage pages[] = {
        {"play-details-minecraft-en-us-2026.html", "com.mojang.minecraftpe",
         "Minecraft: Dream it, Build it!"},
        {"play-details-com.moonwink.treasury-en-2022-06.html", "com.moonwink.treasury",
         "US Debt Now - National Debt"},
        {"play-details-com.raiseright.edumarketapp-en-2025.html", "com.raiseright.edumarketapp",
         "Edu Market"},
        {"play-details-com.youngkiu.stock_knee_shoulder-ko-2025.html",
         "com.youngkiu.stock_knee_shoulder", "주식 무릎/어깨 알리미"},
        {"play-details-com.moonwink.treasury-en-2021.html", "com.moonwink.treasury", nullptr},
        {"play-details-com.facebook.katana-en-2019.html", "com.facebook.katana", nullptr},
        {"play-details-com.mg.android-en-2018.html", "com.mg.android", nullptr},
    };
    // Must come before the first file is read, so that a checkout without the recorded pages skips
    // the test rather than failing it.
    VELMORA_SKIP_WITHOUT_FIXTURES();
    const auto dir = testing::fixtures_dir() / "stores" / "real" / "play-details";
    for (const auto& page : pages) {
        auto read =
            read_play_page(testing::read_file(dir / page.file), page.package, default_rules());
        if (page.name == nullptr) {
            ASSERT_FALSE(read.has_value()) << page.file;
            // An older layout must end in this error and not in an info with half its fields
            // empty.
            EXPECT_EQ(read.error(), StoreError::unreadable("no details block")) << page.file;
            continue;
        }
        ASSERT_TRUE(read.has_value()) << page.file << ": " << display_store_error(read.error());
        const auto& info = read->info;
        EXPECT_EQ(info.name, page.name) << page.file;
        EXPECT_FALSE(info.developer.empty()) << page.file;
        EXPECT_FALSE(info.screenshots.empty()) << page.file;
        EXPECT_EQ(info.categories.size(), 1u) << page.file;
        EXPECT_TRUE(info.icon.has_value()) << page.file;
        EXPECT_TRUE(info.installs.has_value()) << page.file;
    }

    // Uses the first entry of the table, so that entry has to stay first; the exact values below
    // belong to it.
    auto minecraft =
        read_play_page(testing::read_file(dir / pages[0].file), pages[0].package, default_rules());
    ASSERT_TRUE(minecraft.has_value());
    const auto& info = minecraft->info;
    EXPECT_EQ(info.developer, "Mojang");
    EXPECT_EQ(info.installs, "50,000,000+");
    EXPECT_EQ(info.version, "1.26.32.2");
    // The page's rating may have more digits than one decimal, hence the tolerance. A missing
    // rating becomes 0 and fails the check.
    EXPECT_NEAR(info.rating.value_or(0), 4.3, 0.05);
    EXPECT_GT(info.ratings.value_or(0), 5'000'000u);
    ASSERT_TRUE(info.stars.has_value());
    EXPECT_GT((*info.stars)[0], (*info.stars)[4]);
    EXPECT_EQ(info.categories[0].id, "GAME_ARCADE");
    EXPECT_FALSE(info.tags.empty());
    EXPECT_EQ(minecraft->reviews.size(), 20u);
    for (const auto& r : minecraft->reviews) {
        EXPECT_FALSE(r.key.empty());
        EXPECT_GE(r.stars, 1);
        EXPECT_LE(r.stars, 5);
    }
}

TEST(PlayDataBlocks, SameAsTheBlockPatternOnRandomPages) {
    // [\s\S] also matches line breaks, which a dot does not, and *? ends the data at the first
    // closing part, not at the last one on the page.
    static const std::regex block(
        R"(AF_initDataCallback\(\{key: 'ds:\d+', hash: '[^']*', data:([\s\S]*?), sideChannel: \{\}\}\);)");
    // Pieces of a call are mixed with nearly whole calls, so random pages hold complete, broken
    // and overlapping ones.
    RandomText pages(
        {"AF_initDataCallback({key: 'ds:", "1", "x", "', hash: '", "'", "', data:", "[1]", "[", "]",
         ", sideChannel: {}});", " ", "\n",
         "AF_initDataCallback({key: 'ds:2', hash: 'h', data:", "[2], sideChannel: {}});"});
    int matched = 0;
    for (int round = 0; round < 5000; ++round) {
        const std::string page = pages.next();
        std::vector<json> expected;
        for (std::sregex_iterator it(page.begin(), page.end(), block), end; it != end; ++it) {
            // With false as the last argument invalid JSON gives a discarded value and no
            // exception, so such a match is left out of the expected list.
            json value = json::parse((*it)[1].str(), nullptr, false);
            if (!value.is_discarded()) {
                expected.push_back(std::move(value));
            }
        }
        matched += expected.empty() ? 0 : 1;
        ASSERT_EQ(play_data_blocks(page), expected) << page;
    }
    // Guards against an empty test: if hardly any page held a block, two empty lists would agree
    // and prove nothing.
    EXPECT_GT(matched, 100);
}

TEST(HtmlToText, SameAsTheTagPatternOnRandomTexts) {
    static const std::regex tag("<[^>]+>");
    RandomText texts({"<", ">", "a", "br", "/", " ", "p", "<br>", "</p>", "&amp;", "\n"});
    int changed = 0;
    for (int round = 0; round < 5000; ++round) {
        const std::string text = texts.next(16);
        // The breaking tags are replaced before the general pattern runs, which would otherwise
        // delete them. The order shows in "<<br>": the inner tag goes first and leaves "<" and a
        // line feed, not an empty text.
        std::string expected = std::regex_replace(text, std::regex("<br>"), "\n");
        expected = std::regex_replace(expected, std::regex("<br/>"), "\n");
        expected = std::regex_replace(expected, std::regex("</p>"), "\n");
        expected = std::regex_replace(expected, tag, "");
        expected = std::regex_replace(expected, std::regex("&amp;"), "&");
        // Trimming spaces and line feeds is enough here, as the pieces contain no other white
        // space.
        const auto first = expected.find_first_not_of(" \n");
        expected = first == std::string::npos
                       ? ""
                       : expected.substr(first, expected.find_last_not_of(" \n") - first + 1);
        changed += expected != text ? 1 : 0;
        ASSERT_EQ(html_to_text(text), expected) << text;
    }
    EXPECT_GT(changed, 1000);
}

}  // namespace
}  // namespace velmora::stores
