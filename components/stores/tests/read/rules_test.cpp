/*
 * Checks the record of paths that tells the page readers where to look, and how it is read from
 * JSON. Whatever the JSON leaves out comes from the built-in record, and one wrong value refuses
 * everything with an error naming the field. Each struct may be given as an object by key or as an
 * array by position.
 */
#include "velmora/stores/read/rules.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::stores {
namespace {

using nlohmann::json;

TEST(Rules, BuiltInValues) {
    // These strings are pinned on purpose: a change to a built-in path has to be made here as
    // well.
    const Rules rules = default_rules();
    EXPECT_EQ(rules.version, 1u);
    EXPECT_EQ(rules.apple_script_id, "serialized-server-data");
    EXPECT_EQ(rules.apple_root, "/data/0/data");
    EXPECT_EQ(rules.play_root_key_test, "/1/2/0/0");
    EXPECT_EQ(rules.apple.description, "/shelfMapping/description/items/0/paragraph/text");
    EXPECT_EQ(rules.apple.phone_shots, "/shelfMapping/product_media_phone_/items");
    EXPECT_EQ(rules.apple.by_developer, "/shelfMapping/moreByDeveloper/items");
    EXPECT_EQ(rules.play.title, "/0/0");
    EXPECT_EQ(rules.play.short_text, "/73/0/1");
    EXPECT_EQ(rules.play.updated, "/145/0/1/0");
    EXPECT_EQ(rules.apple, default_apple_paths());
    EXPECT_EQ(rules.play, default_play_paths());
}

TEST(Rules, MissingFieldsTakeTheBuiltInValues) {
    auto empty = read_rules(json::object());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, default_rules());

    auto only_title = read_rules(json::parse(R"({"version": 7, "play": {"title": "/0/1"}})"));
    ASSERT_TRUE(only_title.has_value());
    // Starting from the built-in record and changing two fields lets one comparison show that the
    // other play paths survived a partial "play" object.
    Rules expected = default_rules();
    expected.version = 7;
    expected.play.title = "/0/1";
    EXPECT_EQ(*only_title, expected);

    // Positions follow the declared order; an array may be shorter.
    auto by_position = read_rules(json::parse(R"({"apple": ["/name"], "play": ["/a", "/b"]})"));
    ASSERT_TRUE(by_position.has_value());
    expected = default_rules();
    expected.apple.title = "/name";
    // The first two play positions are title and installs. Reordering the declared fields would
    // change the meaning of every array already written in this form.
    expected.play.title = "/a";
    expected.play.installs = "/b";
    EXPECT_EQ(*by_position, expected);

    auto whole = read_rules(json::parse(R"([3, "sid", "/root"])"));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->version, 3u);
    EXPECT_EQ(whole->apple_script_id, "sid");
    EXPECT_EQ(whole->apple_root, "/root");
    EXPECT_EQ(whole->apple, default_apple_paths());
}

TEST(Rules, UnknownKeysIgnoredAndRepeatedKeysTakeTheLast) {
    // The parser keeps the last of two equal keys, so the reader sees just "/2". The unknown
    // "nope" is passed over although its value is an array where paths are strings.
    auto rules = read_rules(json::parse(
        R"({"extra": 1, "play": {"title": "/1", "title": "/2", "nope": []}, "appleRoot": "/r"})"));
    ASSERT_TRUE(rules.has_value());
    EXPECT_EQ(rules->play.title, "/2");
    EXPECT_EQ(rules->apple_root, "/r");
}

TEST(Rules, WrongValuesRefuseTheWholeRecord) {
    struct Case {
        const char* json;
        const char* error;
    };
    // The version must fit 32 unsigned bits, so 4294967296 is one too many. An explicit null is
    // not the same as a missing field and is refused. Errors in a nested struct carry the outer
    // name first, and array items are named by their field: [1] for "play" fails at title.
    const Case cases[] = {
        {R"({"version": -1})", "version: expected an integer from 0 to 4294967295"},
        {R"({"version": 4294967296})", "version: expected an integer from 0 to 4294967295"},
        {R"({"version": 1.5})", "version: expected an integer from 0 to 4294967295"},
        {R"({"version": "1"})", "version: expected an integer from 0 to 4294967295"},
        {R"({"appleScriptId": 5})", "appleScriptId: expected a string"},
        {R"({"play": {"title": null}})", "play: title: expected a string"},
        {R"({"apple": "x"})", "apple: expected struct ApplePaths"},
        {R"({"play": [1]})", "play: title: expected a string"},
        {R"("rules")", "expected struct Rules"},
        {R"(null)", "expected struct Rules"},
        {R"([1, "a", "b", [], "c", [], "extra"])", "expected struct Rules with at most 6 items"},
    };
    for (const auto& c : cases) {
        auto rules = read_rules(json::parse(c.json));
        ASSERT_FALSE(rules.has_value()) << c.json;
        EXPECT_EQ(rules.error(), c.error) << c.json;
    }
    EXPECT_TRUE(read_rules(json::parse(R"({"version": 4294967295})")).has_value());
    EXPECT_TRUE(read_rules(json::parse(R"({"version": 0})")).has_value());
    // Seventeen strings are one over the limit, and each is a valid path value, so the length
    // alone is the cause of the refusal.
    auto too_long = read_play_paths(json(std::vector<std::string>(17, "/x")));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error(), "expected struct PlayPaths with at most 16 items");
}

}  // namespace
}  // namespace velmora::stores
