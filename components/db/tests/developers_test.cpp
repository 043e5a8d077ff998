/*
 * Checks the JSON text of developer keys in both directions.
 */
#include "velmora/db/developers.hpp"

#include <gtest/gtest.h>

namespace velmora::db {
namespace {

TEST(DeveloperKeys, StoredTextIsCompactAndByteOrdered) {
    // Byte order puts "100" and "1000" before "99". The accented letter stays as UTF-8, while the
    // control character and the quote are escaped.
    DeveloperKeys keys{{"99", "Nine\"ty"}, {"100", "Hundred"}, {"1000", "\u00e9\x01"}};
    std::string text = developer_keys_json(keys);
    EXPECT_EQ(text, "{\"100\":\"Hundred\",\"1000\":\"\u00e9\\u0001\",\"99\":\"Nine\\\"ty\"}");
    auto back = parse_developer_keys(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, keys);
    EXPECT_EQ(developer_keys_json({}), "{}");
    EXPECT_TRUE(parse_developer_keys("{ \"1\" : \"a\" }").has_value());
    // Refused: values that are not objects, members that are not strings, and empty or cut-off
    // text.
    for (const char* bad : {"[]", "{\"1\":2}", "{\"1\":null}", "", "{", "\"x\""})
        EXPECT_FALSE(parse_developer_keys(bad).has_value()) << bad;
}

}  // namespace
}  // namespace velmora::db
