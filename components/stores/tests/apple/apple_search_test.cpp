/*
 * Checks the two ends of an iTunes search or lookup: the addresses that are requested and the apps
 * read from the JSON answers. The address tests compare whole strings, so the order of the
 * parameters counts too. On the reading side, read_itunes_app is tested on single entries built by
 * entry(), then read_itunes_results on whole answers, where entries that are no apps are skipped
 * and some answers are refused. Recorded answers at the end check the same path on larger data and
 * are skipped when the fixtures are absent.
 */
#include "velmora/stores/apple/apple_search.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/testing/fixtures.hpp"

namespace velmora::stores {
namespace {

using nlohmann::json;

// The argument is a country, not a language: "at" shares German with "de", and "jp" maps to
// "ja_jp". The lookup is exact, so "DE" and "deu" give no suffix, and neither do countries without
// an entry, such as "ch" and "be".
TEST(AppleSearch, LanguageSuffix) {
    EXPECT_EQ(itunes_lang_param("de"), "&lang=de_de");
    EXPECT_EQ(itunes_lang_param("at"), "&lang=de_de");
    EXPECT_EQ(itunes_lang_param("jp"), "&lang=ja_jp");
    EXPECT_EQ(itunes_lang_param("ua"), "&lang=uk_ua");
    for (const char* none : {"DE", "us", "gb", "ch", "be", "", "deu"}) {
        EXPECT_EQ(itunes_lang_param(none), "") << none;
    }
}

TEST(AppleSearch, RequestAddresses) {
    // The blank in the term is written as a plus sign, and "us" adds no language parameter.
    EXPECT_EQ(
        search_address("photo editor", "us", core::Platform::iphone),
        "https://itunes.apple.com/search?term=photo+editor&entity=software&country=us&limit=200");
    // The accented letter is escaped byte by byte from its UTF-8 form, C3 A9.
    EXPECT_EQ(search_address("café", "de", core::Platform::ipad),
              "https://itunes.apple.com/"
              "search?term=caf%C3%A9&entity=iPadSoftware&country=de&limit=200&lang=de_de");
    // The country is passed on as given, but in upper case it finds no language, so the suffix is
    // missing.
    EXPECT_EQ(search_address("x", "DE", core::Platform::mac),
              "https://itunes.apple.com/search?term=x&entity=macSoftware&country=DE&limit=200");
    // Ids that are not numbers are dropped one by one, and the rest are joined by plain commas.
    EXPECT_EQ(lookup_address({"123", "abc", "456"}, "fr"),
              "https://itunes.apple.com/lookup?id=123,456&country=fr&lang=fr_fr");
    // When no id is left there is no address, so callers must handle the empty result before
    // sending a request.
    EXPECT_EQ(lookup_address({"abc", ""}, "us"), std::nullopt);
    EXPECT_EQ(lookup_address({"1", "", "2"}, "us"),
              "https://itunes.apple.com/lookup?id=1,2&country=us");
    EXPECT_EQ(lookup_address({}, "us"), std::nullopt);
    EXPECT_EQ(developer_apps_address("284882218", "us"),
              "https://itunes.apple.com/lookup?id=284882218&entity=software&country=us&limit=200");
    // Unlike the ids of a lookup, the developer id is escaped instead of filtered: "1 2" becomes
    // "1+2".
    EXPECT_EQ(
        developer_apps_address("1 2", "at"),
        "https://itunes.apple.com/lookup?id=1+2&entity=software&country=at&limit=200&lang=de_de");
}

// For a known genre id the fixed English name replaces the one from the answer, so categories read
// the same in every country. Ids without a fixed name, here 6019 and 12001, keep the name they
// came with.
TEST(AppleSearch, GenreNames) {
    EXPECT_EQ(genre_category("7014", "Rollenspiele"), (core::Category{"7014", "Role Playing"}));
    EXPECT_EQ(genre_category("6008", "Foto"), (core::Category{"6008", "Photo & Video"}));
    EXPECT_EQ(genre_category("6019", "Own"), (core::Category{"6019", "Own"}));
    EXPECT_EQ(genre_category("12001", "Business"), (core::Category{"12001", "Business"}));
}

// The smallest entry used as a valid app. Members of extra replace those with the same name, so a
// test can spoil one field at a time; update cannot remove a member, which is why SkippedEntries
// erases it instead.
json entry(json extra = json::object()) {
    json e = {{"kind", "software"}, {"trackId", 42}, {"trackName", "App"}};
    e.update(extra);
    return e;
}

TEST(AppleSearch, EntryFields) {
    // One entry with every field in use and a few bad values mixed in. The genre name "extra" has
    // no id to pair with and is dropped, and primaryGenreId 7001 moves "Action" ahead of "Games".
    auto app = read_itunes_app(entry({
        {"artistName", "Maker"},
        {"artistId", 7},
        {"artworkUrl100", "https://is1.mzstatic.com/a/100x100bb.jpg"},
        {"artworkUrl512", ""},
        {"trackViewUrl", "https://apps.apple.com/us/app/x/id42?uo=4&at=1"},
        {"price", 0.0},
        {"formattedPrice", "Gratis"},
        {"averageUserRating", 4},
        {"userRatingCount", 10},
        {"genreIds", {"6014", 5, "7001"}},
        {"genres", {"Spiele", "Action", "extra"}},
        {"primaryGenreId", 7001},
        {"version", "1.0"},
        {"currentVersionReleaseDate", "2024-01-01T00:00:00Z"},
        {"releaseDate", "2020-01-01T00:00:00Z"},
        {"description", "Desc"},
        {"releaseNotes", ""},
        {"screenshotUrls", {"https://is1.mzstatic.com/s/392x696bb.jpg", 3}},
        {"ipadScreenshotUrls", "nope"},
        {"languageCodesISO2A", {"EN", "De"}},
        {"fileSizeBytes", "123456789"},
        {"bundleId", "com.maker.app"},
        {"minimumOsVersion", "15.0"},
        {"contentAdvisoryRating", "12+"},
    }));
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->store, core::Store::ios);
    EXPECT_EQ(app->key, "42");
    EXPECT_EQ(app->name, "App");
    EXPECT_EQ(app->developer, "Maker");
    EXPECT_EQ(app->developer_id, "7");
    // The empty artworkUrl512 is passed over in favour of artworkUrl100, whose 100x100 in the file
    // name is then replaced by 256x256.
    EXPECT_EQ(app->icon, "https://is1.mzstatic.com/a/256x256bb.jpg");
    // Everything from the question mark on is cut off.
    EXPECT_EQ(app->url, "https://apps.apple.com/us/app/x/id42");
    // A price of zero gives "Free" whatever the formatted text says, so the localized "Gratis"
    // does not get through.
    EXPECT_EQ(app->price, "Free");
    EXPECT_EQ(app->rating, 4.0);
    EXPECT_EQ(app->ratings, 10u);
    // "6014" pairs with "Spiele" (the non-text id is dropped before pairing).
    EXPECT_EQ(app->categories,
              (std::vector<core::Category>{{"7001", "Action"}, {"6014", "Games"}}));
    EXPECT_EQ(app->version, "1.0");
    // Two dates are easy to mix up: updated comes from currentVersionReleaseDate, released from
    // releaseDate.
    EXPECT_EQ(app->updated, "2024-01-01T00:00:00Z");
    EXPECT_EQ(app->released, "2020-01-01T00:00:00Z");
    EXPECT_EQ(app->description, "Desc");
    // Empty release notes count as missing here, while the reader of the product page keeps them
    // as an empty text.
    EXPECT_EQ(app->whats_new, std::nullopt);
    // The number in the list is dropped, and the size in the address is replaced.
    EXPECT_EQ(app->screenshots,
              (std::vector<std::string>{"https://is1.mzstatic.com/s/600x1300bb.jpg"}));
    // A text where a list belongs gives an empty list and does not spoil the rest of the entry.
    EXPECT_TRUE(app->ipad_screenshots.empty());
    EXPECT_EQ(app->languages, (std::vector<std::string>{"en", "de"}));
    EXPECT_EQ(app->size_bytes, 123456789u);
    EXPECT_EQ(app->bundle_id, "com.maker.app");
    EXPECT_EQ(app->min_os, "15.0");
    EXPECT_EQ(app->age, "12+");
    EXPECT_FALSE(app->subtitle || app->stars || app->installs || app->iap);
    EXPECT_TRUE(app->tags.empty());
}

// The helper dereferences unchecked, so extra must leave a valid kind, id and name. The last check
// shows that repeated categories are kept: both entries for 6014 move to the front, and 7001
// follows.
TEST(AppleSearch, FieldRules) {
    auto read = [](json extra) { return *read_itunes_app(entry(std::move(extra))); };
    EXPECT_EQ(read({{"price", 0.99}, {"formattedPrice", "$0.99"}}).price, "$0.99");
    EXPECT_EQ(read({{"price", 0}, {"formattedPrice", "$0.99"}}).price, "Free");
    EXPECT_EQ(read({{"formattedPrice", ""}}).price, std::nullopt);
    // The size is accepted as text, not as a JSON number.
    EXPECT_EQ(read({{"fileSizeBytes", 123456789}}).size_bytes, std::nullopt);
    // One stray letter voids the whole size; the leading digits are not used.
    EXPECT_EQ(read({{"fileSizeBytes", "12a"}}).size_bytes, std::nullopt);
    EXPECT_EQ(read({{"fileSizeBytes", "+5"}}).size_bytes, 5u);
    // This is 2^64, one more than 64 bits can hold. It must give no size instead of wrapping round
    // to 0.
    EXPECT_EQ(read({{"fileSizeBytes", "18446744073709551616"}}).size_bytes, std::nullopt);
    EXPECT_EQ(read({{"trackViewUrl", "https://a/b"}}).url, "https://a/b");
    EXPECT_EQ(read({{"artworkUrl60", "https://x/60x60bb.jpg"}}).icon, "https://x/256x256bb.jpg");
    // When both age ratings are present, trackContentRating wins.
    EXPECT_EQ(read({{"trackContentRating", "4+"}, {"contentAdvisoryRating", "9+"}}).age, "4+");
    EXPECT_EQ(read({{"artistId", -1}}).developer_id, std::nullopt);
    // A fractional count is dropped, whereas the product page rounds its total.
    EXPECT_EQ(read({{"userRatingCount", 2.5}}).ratings, std::nullopt);
    EXPECT_EQ(read({{"artistName", 5}}).developer, "");
    // The primary genre first; a single category is left as it is.
    EXPECT_EQ(
        read({{"genreIds", {"6014", "7001", "6014"}},
              {"genres", {"a", "b", "c"}},
              {"primaryGenreId", 6014}})
            .categories,
        (std::vector<core::Category>{{"6014", "Games"}, {"6014", "Games"}, {"7001", "Action"}}));
}

// An entry needs a non-empty name and a whole, non-negative numeric id. The id "42" as text is
// refused here, the reverse of the product page, where adamId must be text.
TEST(AppleSearch, SkippedEntries) {
    EXPECT_FALSE(read_itunes_app(entry({{"kind", "podcast"}})));
    EXPECT_FALSE(read_itunes_app(entry({{"trackName", ""}})));
    EXPECT_FALSE(read_itunes_app(entry({{"trackId", 1.5}})));
    EXPECT_FALSE(read_itunes_app(entry({{"trackId", -3}})));
    EXPECT_FALSE(read_itunes_app(entry({{"trackId", "42"}})));
    EXPECT_FALSE(read_itunes_app(json::array({1})));
    json no_id = entry();
    no_id.erase("trackId");
    EXPECT_FALSE(read_itunes_app(no_id));
    json no_kind = entry();
    no_kind.erase("kind");
    // A missing kind does not exclude an entry, and neither does one that is not text, as in the
    // last check; a kind naming something else does.
    EXPECT_TRUE(read_itunes_app(no_kind));
    EXPECT_TRUE(read_itunes_app(entry({{"kind", "mac-software"}})));
    EXPECT_TRUE(read_itunes_app(entry({{"kind", 5}})));
}

TEST(AppleSearch, Answers) {
    // Builds n entries that have an id and a name but are songs, so the kind is the reason they
    // are skipped.
    auto others = [](int n) {
        json results = json::array();
        for (int i = 0; i < n; ++i) {
            results.push_back({{"kind", "song"}, {"trackId", i}, {"trackName", "S"}});
        }
        return json{{"results", results}}.dump();
    };
    // Up to five entries without an app among them pass as an empty result. From six on, the
    // answer counts as unreadable instead of as a search without hits.
    auto five = read_itunes_results(others(5));
    ASSERT_TRUE(five.has_value());
    EXPECT_TRUE(five->empty());
    EXPECT_EQ(read_itunes_results(others(6)).error(),
              StoreError::unreadable("no app in the results"));
    EXPECT_EQ(read_itunes_results(R"({"resultCount": 0})").error(),
              StoreError::unreadable("no results field"));
    EXPECT_EQ(read_itunes_results(R"({"results": {}})").error(),
              StoreError::unreadable("no results field"));
    EXPECT_EQ(read_itunes_results(R"([])").error(), StoreError::unreadable("no results field"));
    auto broken = read_itunes_results("{\n \"results\": [,]}");
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().text().find("line 2"), std::string::npos) << broken.error().text();
    // Nested past the limit of all outside JSON (and past the tape reader's, whose refusal sends
    // the answer to the tree reader): refused as it is read, however deep.
    EXPECT_EQ(read_itunes_results(R"({"results":[],"x":)" + std::string(1'000'000, '[') +
                                  std::string(1'000'000, ']') + "}")
                  .error(),
              StoreError::unreadable("recursion limit exceeded"));

    // The ids are out of order on purpose: the apps must keep the order of the answer, with the
    // song left out and no sorting by id.
    json mixed = {
        {"results", {entry({{"trackId", 2}}), {{"kind", "song"}}, entry({{"trackId", 1}})}}};
    auto apps = read_itunes_results(mixed.dump());
    ASSERT_TRUE(apps.has_value());
    ASSERT_EQ(apps->size(), 2u);
    EXPECT_EQ((*apps)[0].key, "2");
    EXPECT_EQ((*apps)[1].key, "1");
}

TEST(AppleSearch, RecordedAnswers) {
    struct Recorded {
        const char* file;
        std::size_t apps;
        // Null for an answer without apps; the loop reads these two fields after checking that
        // apps is above zero.
        const char* first_key;
        const char* first_name;
    };
    const Recorded answers[] = {
        {"itunes-search/itunes-search-software-fosdem-us-2020.json", 2, "941904933", "FOSDEM-ORG"},
        {"itunes-search/itunes-search-software-lowes-us-2019.json", 37, "457954781",
         "Lowe's Home Improvement"},
        {"itunes-search/itunes-search-macsoftware-slack-us-2020.json", 39, "803453959", "Slack"},
        {"itunes-lookup/itunes-lookup-id284882215-facebook-us-2016.json", 1, "284882215",
         "Facebook"},
        {"itunes-lookup/itunes-lookup-id338986109-fr-2016.json", 1, "338986109",
         "118 712 annuaire - recherche inverse, pro, particulier"},
        {"itunes-lookup/itunes-lookup-id310633997-whatsapp-hk-2018.json", 1, "310633997",
         "WhatsApp Messenger"},
        {"itunes-lookup/itunes-lookup-macsoftware-slack-803453959-2018.json", 1, "803453959",
         "Slack"},
        {"itunes-lookup/itunes-lookup-empty-result-2016.json", 0, nullptr, nullptr},
    };
    VELMORA_SKIP_WITHOUT_FIXTURES();
    const auto dir = testing::fixtures_dir() / "stores" / "real";
    for (const auto& recorded : answers) {
        auto apps = read_itunes_results(testing::read_file(dir / recorded.file));
        ASSERT_TRUE(apps.has_value()) << recorded.file;
        // Has to stop the test on a mismatch, since the checks below index the first app.
        ASSERT_EQ(apps->size(), recorded.apps) << recorded.file;
        for (const auto& app : *apps) {
            EXPECT_FALSE(app.developer.empty()) << recorded.file << " " << app.key;
            EXPECT_TRUE(app.icon.has_value()) << recorded.file << " " << app.key;
            EXPECT_FALSE(app.categories.empty()) << recorded.file << " " << app.key;
        }
        if (recorded.apps > 0) {
            EXPECT_EQ((*apps)[0].key, recorded.first_key) << recorded.file;
            EXPECT_EQ((*apps)[0].name, recorded.first_name) << recorded.file;
            EXPECT_FALSE((*apps)[0].screenshots.empty()) << recorded.file;
            EXPECT_TRUE((*apps)[0].rating.has_value()) << recorded.file;
        }
    }
    // Index 4 is the French lookup in the table above, so new rows belong after it or this index
    // must follow.
    auto fr = read_itunes_results(testing::read_file(dir / answers[4].file));
    EXPECT_EQ((*fr)[0].categories[0], (core::Category{"6002", "Utilities"}));
    EXPECT_EQ(
        read_itunes_results(
            testing::read_file(dir / "itunes-lookup/itunes-lookup-error-invalid-id-2016.json"))
            .error(),
        StoreError::unreadable("no results field"));
}

}  // namespace
}  // namespace velmora::stores
