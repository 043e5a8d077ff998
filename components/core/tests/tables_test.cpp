/*
 * Feeds parse_countries and parse_topics small inline tables. Damaged ones must end the process
 * with a message saying what was invalid; good ones must come back complete and in their written
 * order.
 */
#include "tables.hpp"

#include <gtest/gtest.h>

namespace velmora::core::detail {
namespace {

TEST(EmbeddedTablesDeathTest, DamagedTablesStopTheProcess) {
    // The threadsafe style runs the test binary anew for each death check instead of carrying on
    // in a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(parse_countries("[{\"code\": \"al\""), "countries.json is valid");
    // Well-formed JSON, but the row lacks its storefront.
    EXPECT_DEATH(parse_countries(R"([{"code": "al", "name": "Albania", "lang": "en"}])"),
                 "countries.json is valid");
    EXPECT_DEATH(parse_topics("{\"languages\": "), "topics.json is valid");
    EXPECT_DEATH(parse_topics(R"({"languages": {"en": [{"id": "a", "label": "A"}]}})"),
                 "topics.json is valid");
    // All three fields are present here; the unclosed group in the pattern is what stops the
    // process, hence the different message.
    EXPECT_DEATH(
        parse_topics(R"({"languages": {"en": [{"id": "a", "label": "A", "pattern": "(ab"}]}})"),
        "valid topic pattern");
}

TEST(EmbeddedTables, ReadersKeepOrderAndLastListOfATag) {
    const auto rows = parse_countries(
        R"([{"code": "zz", "name": "Zed", "storefront": 7, "lang": "en"},
            {"code": "aa", "name": "Ay", "storefront": 8, "lang": "fr"}])");
    // The codes are written zz before aa, so a reader that sorted its rows would fail.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].code, "zz");
    EXPECT_EQ(rows[1].storefront, 8u);
    const auto topics = parse_topics(
        R"({"version": 1, "languages": {"xx": [{"id": "a", "label": "A", "pattern": "a"}],
                                        "xx": [{"id": "b", "label": "B", "pattern": "b"}]}})");
    ASSERT_EQ(topics.count("xx"), 1u);
    EXPECT_EQ(topics.at("xx").front().id, "b");
}

}  // namespace
}  // namespace velmora::core::detail
