/*
 * Pins the JSON text of an app record in both directions, writing with app_info_json and reading
 * with parse_app_info. Several tests pass a record through one and then the other and compare
 * records, bytes or both, so a change to key order, spacing, escaping or number form shows up
 * here. A refused text gives a message, a line and a column, and the malformed table compares
 * those three exactly. The small writers for strings, doubles, star counts and string lists are
 * also called directly, which fixes their output without a whole record around it.
 */
#include "velmora/db/library/app_info.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velmora::db {

// GoogleTest finds this through argument-dependent lookup, so it stands outside the unnamed
// namespace below. A failed comparison of two errors then prints their message and position
// instead of raw bytes.
void PrintTo(const AppInfoReadError& e, std::ostream* os) {
    *os << e.text();
}

namespace {

using core::AppInfo;
using core::Category;
using core::Store;

// The exact bytes expected for a record with just store, key and name: unset single values are
// null, lists are [], and developer, which may not be null, is "". Key order is part of the check,
// so a new or moved key has to be changed here too.
constexpr const char* minimal_json =
    R"({"store":"ios","key":"1","name":"x","subtitle":null,"developer":"","developerId":null,)"
    R"("icon":null,"url":null,"price":null,"rating":null,"ratings":null,"stars":null,)"
    R"("categories":[],"tags":[],"version":null,"updated":null,"released":null,)"
    R"("description":null,"whatsNew":null,"screenshots":[],"ipadScreenshots":[],"languages":[],)"
    R"("sizeBytes":null,"installs":null,"bundleId":null,"minOs":null,"age":null,"iap":null})";

// Gives a value to each key listed in minimal_json, so a field lost on the way out or in makes the
// round trip fail. A new field needs a value here, or the round trip says nothing about it.
AppInfo full_record() {
    AppInfo a;
    a.store = Store::play;
    a.key = "com.example.notes";
    a.name = "Notes \"Pro\": Café \\ 日記\u0001";
    a.subtitle = "Write it down";
    a.developer = "Example Ltd";
    a.developer_id = "123";
    a.icon = "https://play-lh.googleusercontent.com/abc=s64";
    a.url = "https://play.google.com/store/apps/details?id=com.example.notes";
    a.price = "Free";
    a.rating = 4.25;
    // The largest 64-bit count, 2^64 - 1. A detour through a signed integer or a double would
    // change it.
    a.ratings = 18446744073709551615ull;
    a.stars = core::StarCounts{120, 30, 5, 2, 9};
    a.categories = {{"PRODUCTIVITY", "Productivity"}, {"6014", "Games"}};
    a.tags = {"Offline", "Editors' Choice"};
    a.version = "2.4";
    a.updated = "2026-01-02";
    a.released = "2020-05-06";
    a.description = "Line one\nLine two\ttabbed\r\n";
    a.whats_new = "Fixes";
    a.screenshots = {"https://x/1.png", "https://x/2.png"};
    a.ipad_screenshots = {"https://x/ipad.png"};
    a.languages = {"EN", "DE"};
    a.size_bytes = 123456789;
    a.installs = "1,000,000+";
    a.bundle_id = "com.example.notes";
    a.min_os = "8.0";
    a.age = "4+";
    // False has to stay distinct from unset, which is written as null.
    a.iap = false;
    return a;
}

TEST(AppInfoJson, MinimalRecordWritesEveryKeyAndReadsBack) {
    auto parsed = parse_app_info(R"({"store":"ios","key":"1","name":"x"})");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_EQ(parsed->developer, "");
    EXPECT_TRUE(parsed->categories.empty());
    EXPECT_FALSE(parsed->subtitle.has_value());
    EXPECT_FALSE(parsed->iap.has_value());
    EXPECT_EQ(app_info_json(*parsed), minimal_json);
    auto again = parse_app_info(minimal_json);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *parsed);
}

TEST(AppInfoJson, FullRecordRoundTripsByteForByte) {
    AppInfo a = full_record();
    std::string text = app_info_json(a);
    EXPECT_NE(text.find(R"("name":"Notes \"Pro\": Café \\ 日記\u0001")"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("description":"Line one\nLine two\ttabbed\r\n")"), std::string::npos);
    // Searching for neighbouring keys as one string also fixes their order and the absence of
    // spaces.
    EXPECT_NE(text.find(R"("rating":4.25,"ratings":18446744073709551615,"stars":[120,30,5,2,9])"),
              std::string::npos);
    EXPECT_NE(
        text.find(R"("categories":[{"id":"PRODUCTIVITY","name":"Productivity"},{"id":"6014")"),
        std::string::npos);
    EXPECT_NE(text.find(R"("iap":false})"), std::string::npos);
    auto parsed = parse_app_info(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_EQ(*parsed, a);
    // Values can compare equal and still print differently, so the second writing is compared as
    // text too.
    EXPECT_EQ(app_info_json(*parsed), text);
}

TEST(AppInfoJson, ControlCharactersAndSlashEscaping) {
    std::string out;
    append_json_string(out, std::string("a/b\x1f\b\f\x7f") + '\0');
    EXPECT_EQ(out, "\"a/b\\u001f\\b\\f\x7f\\u0000\"");
    // append_json_string adds to what the string already holds, so it is emptied between the two
    // checks.
    out.clear();
    // Each of the two bad bytes becomes its own U+FFFD, the bytes EF BF BD, so two of them follow
    // "ok".
    append_json_string(out, "ok\xff\xc3");  // invalid UTF-8 still reads back
    EXPECT_EQ(out, "\"ok\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// JSON has no number for NaN or the infinities. Such a rating does not survive the round trip: it
// comes back unset.
TEST(AppInfoJson, NonFiniteRatingIsWrittenAsNull) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        AppInfo a;
        a.key = "1";
        a.name = "x";
        a.rating = bad;
        std::string text = app_info_json(a);
        EXPECT_NE(text.find(R"("rating":null)"), std::string::npos);
        auto parsed = parse_app_info(text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_FALSE(parsed->rating.has_value());
    }
}

// Whole numbers keep ".0" so that they still look like floating point. 1e15 is written out while
// 1e16 takes an exponent, and at the small end 0.0001 is plain while 1e-6 is not. The sum 0.1 +
// 0.2 needs its 17 digits because 0.3 names a different double.
TEST(AppInfoJson, ShortestDoubleForms) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{4.0, "4.0"},
                 {0.0, "0.0"},
                 {-0.0, "-0.0"},
                 {4.5, "4.5"},
                 {-2.25, "-2.25"},
                 {1e20, "1e20"},
                 {1e16, "1e16"},
                 {1e15, "1000000000000000.0"},
                 {1.5e-7, "1.5e-7"},
                 {1e-6, "1e-6"},
                 {0.0001, "0.0001"},
                 {123456.789, "123456.789"},
                 {0.1 + 0.2, "0.30000000000000004"},
                 {1.8446744073709552e19, "1.8446744073709552e19"}};
    for (const auto& c : cases) {
        EXPECT_EQ(json_double(c.value), c.text);
        AppInfo a;
        a.key = "1";
        a.name = "x";
        a.rating = c.value;
        auto back = parse_app_info(app_info_json(a));
        ASSERT_TRUE(back.has_value()) << c.text;
        // -0.0 equals 0.0 in this comparison, so the sign of zero is checked by the text
        // comparison above.
        EXPECT_EQ(*back->rating, c.value) << c.text;
    }
}

TEST(AppInfoJson, LenientPartsOfTheReader) {
    // Keys in any order, white space around the value and between tokens, unknown keys with
    // nested values skipped (and gone when written again), integers as ratings, escaped keys.
    auto parsed = parse_app_info(
        " \n\t{ \"name\" : \"x\", \"extra\": {\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\"},"
        "\"rating\": 4, \"k\\u0065y\":\"1\", \"store\":\"play\","
        "\"categories\":[{\"name\":\"Games\",\"other\":[]}], \"subtitle\":null,"
        "\"price\":null, \"iap\": true, \"stars\": null, \"sizeBytes\": -0}\r\n ");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_EQ(parsed->store, Store::play);
    EXPECT_EQ(parsed->key, "1");
    EXPECT_EQ(*parsed->rating, 4.0);
    ASSERT_EQ(parsed->categories.size(), 1u);
    // A category without an id reads as one with an empty id, and its unknown member is skipped.
    EXPECT_EQ(parsed->categories[0], (Category{"", "Games"}));
    EXPECT_EQ(parsed->iap, true);
    EXPECT_FALSE(parsed->stars.has_value());
    // The minus sign alone does not make the number floating point; -0.0 in the same field is
    // refused in the malformed table.
    EXPECT_EQ(parsed->size_bytes, std::optional<std::uint64_t>(0));  // -0 is written as an integer
    EXPECT_EQ(app_info_json(*parsed).find("extra"), std::string::npos);
}

TEST(AppInfoJson, StarsText) {
    EXPECT_EQ(stars_json({120, 30, 5, 2, 9}), "[120,30,5,2,9]");
    EXPECT_EQ(stars_json({0, 0, 0, 0, 18446744073709551615ull}), "[0,0,0,0,18446744073709551615]");
    // An empty list is [] and not null, in line with the reader, which refuses null for tags and
    // categories.
    EXPECT_EQ(string_list_json({}), "[]");
    EXPECT_EQ(string_list_json({"a\"b", "é"}), R"(["a\"b","é"])");
}

TEST(AppInfoJson, MalformedTextsGiveMessagesWithPositions) {
    // These are 35 characters without the closing brace, so whatever a case appends starts at
    // column 36. In the duplicate name case the comma is column 36 and the second "name" ends at
    // 42, the column expected.
    const std::string b = R"({"store":"ios","key":"1","name":"x")";
    struct Case {
        std::string text;
        std::string message;
        std::uint64_t line;
        std::uint64_t column;
    };
    // A refused value is reported at its last character, and a missing field at the closing brace,
    // with store named first when key is missing too. Numbers are quoted as parsed, so 1e2 appears
    // as 100.0, and 18446744073709551616, one past the 64-bit range, counts as floating point. In
    // the nesting case the first bracket is column 41, so column 104 is the 64th bracket.
    const Case cases[] = {
        {"", "EOF while parsing a value", 1, 0},
        {"   ", "EOF while parsing a value", 1, 3},
        {R"({"store":"ios","key":"1"})", "missing field `name`", 1, 25},
        {R"({"key":"1","name":"x"})", "missing field `store`", 1, 22},
        {R"({"name":"x"})", "missing field `store`", 1, 12},
        {R"({"store":"ios","name":"x"})", "missing field `key`", 1, 26},
        {"{\n\"store\":\"ios\",\n\"key\":\"1\"\n}", "missing field `name`", 4, 1},
        {b + R"(,"name":"y"})", "duplicate field `name`", 1, 42},
        {b + R"(,"name":"x"})", "duplicate field `name`", 1, 42},
        {R"({"store":"ios","key":"1","name":null})", "invalid type: null, expected a string", 1,
         36},
        {b + R"(,"developer":null})", "invalid type: null, expected a string", 1, 52},
        {b + R"(,"tags":null})", "invalid type: null, expected a sequence", 1, 47},
        {b + R"(,"categories":null})", "invalid type: null, expected a sequence", 1, 53},
        {b + R"(,"stars":[1,2,3,4]})", "invalid length 4, expected an array of length 5", 1, 53},
        {b + R"(,"stars":[1,2,3,4,5,6]})", "invalid length 6, expected an array of length 5", 1,
         57},
        {b + R"(,"stars":[1,2,3,4,-5]})", "invalid value: integer `-5`, expected u64", 1, 55},
        {b + R"(,"ratings":12.0})", "invalid type: floating point `12.0`, expected u64", 1, 50},
        {b + R"(,"ratings":-1})", "invalid value: integer `-1`, expected u64", 1, 48},
        {b + R"(,"sizeBytes":-0.0})", "invalid type: floating point `-0.0`, expected u64", 1, 52},
        {b + R"(,"ratings":1e2})", "invalid type: floating point `100.0`, expected u64", 1, 49},
        {b + R"(,"ratings":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64", 1, 66},
        {b + R"(,"categories":[{"id":6014,"name":"Games"}]})",
         "invalid type: integer `6014`, expected a string", 1, 60},
        {b + R"(,"categories":[{"id":"1","id":"2"}]})", "duplicate field `id`", 1, 64},
        {R"({"store":5,"key":"1","name":"x"})",
         "invalid type: integer `5`, expected `ios` or `play`", 1, 10},
        {R"({"store":"Play","key":"1","name":"x"})",
         "unknown variant `Play`, expected `ios` or `play`", 1, 15},
        {R"({"store":"IOS","key":"1","name":"x"})",
         "unknown variant `IOS`, expected `ios` or `play`", 1, 14},
        {b + R"(,"iap":"yes"})", "invalid type: string \"yes\", expected a boolean", 1, 47},
        {b + R"(,"rating":"4"})", "invalid type: string \"4\", expected f64", 1, 48},
        {R"("x")", "invalid type: string \"x\", expected struct AppInfo", 1, 3},
        {"null", "invalid type: null, expected struct AppInfo", 1, 4},
        {b + "} x", "trailing characters", 1, 38},
        {b + "}}", "trailing characters", 1, 37},
        {b, "EOF while parsing an object", 1, 35},
        {b + ",}", "trailing comma", 1, 37},
        {b + R"(,"x":[1,]})", "trailing comma", 1, 44},
        {b + R"( "x":1})", "expected `,` or `}`", 1, 37},
        {b + R"(,"x" 1})", "expected `:`", 1, 41},
        {b + R"(,1:1})", "key must be a string", 1, 37},
        {b + R"(,"x":nul})", "expected ident", 1, 44},
        {b + R"(,"x":01})", "invalid number", 1, 42},
        {b + R"(,"x":1e999})", "number out of range", 1, 45},
        {b + ",\"x\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string",
         1, 43},
        {b + R"(,"x":"\q"})", "invalid escape", 1, 43},
        {b + R"(,"name2":"x)", "EOF while parsing a string", 1, 46},
        {b + R"(,"x":)" + std::string(200, '['), "recursion limit exceeded", 1, 104},
    };
    for (const auto& c : cases) {
        auto parsed = parse_app_info(c.text);
        // Reading error() needs a refused text, so this has to stop the test; the cases after an
        // accepted text are then not run.
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error(), (AppInfoReadError{c.message, c.line, c.column}))
            << c.text << "\n"
            << parsed.error().text();
    }
}

TEST(AppInfoJson, ErrorTextCarriesPosition) {
    auto parsed = parse_app_info(R"({"name":"x"})");
    ASSERT_FALSE(parsed.has_value());
    // The text joins message, line and column; the closing brace is the 12th character of the
    // input.
    EXPECT_EQ(parsed.error().text(), "missing field `store` at line 1 column 12");
}

}  // namespace
}  // namespace velmora::db
