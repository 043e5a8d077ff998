#include "keywords/top_list.hpp"

#include <gtest/gtest.h>

namespace velmora::db {
namespace {

TEST(TopList, ReadsEntriesAndRefusesOtherTexts) {
    auto read = read_top_list(R"([[5,12,4.5],[7,null,null]])");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].app_id, 5);
    EXPECT_EQ((*read)[0].ratings, 12u);
    EXPECT_FALSE((*read)[1].rating.has_value());

    // A text that is no JSON: the reader's own sentence with its place, in the one form every
    // stored JSON error has (no library prefix, no line 0).
    auto broken = read_top_list("[[5,12,4.5],\n[7,");
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().is(DbErrorKind::json));
    EXPECT_EQ(broken.error().message.find("[json.exception"), std::string::npos)
        << broken.error().message;
    EXPECT_EQ(broken.error().line, 2u);
    EXPECT_GT(broken.error().column, 0u);

    auto wrong = read_top_list(R"({"a":1})");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message, "a top list entry is not [app id, rating count, rating]");
}

}  // namespace
}  // namespace velmora::db
