#include "keywords/trend_columns.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::db {
namespace {

// Each list of the kept trend rows read to its end, number by number and skipped, as far as it
// holds numbers: the numbers, and whether the list was read to its end.
TEST(TrendColumns, NumberListsAreReadAndSkippedAlike) {
    struct Case {
        std::string_view text;
        std::vector<std::int64_t> numbers;
        bool whole;
    };
    const Case cases[] = {
        {"", {}, true},
        {"7", {7}, true},
        {"1,22,333", {1, 22, 333}, true},
        {"0,-4,05", {0, -4, 5}, true},
        {"5,", {5}, true},  // a comma after the last number ends the list
        {"123456789012345678", {123456789012345678}, true},
        {"-123456789012345678,1", {-123456789012345678, 1}, true},
        {"1234567890123456789", {}, false},  // 19 digits
        {"99999999999999999999999,1", {}, false},
        {"1,,2", {1}, false},
        {",1", {}, false},
        {"-", {}, false},
        {"-,3", {}, false},
        {"--3", {}, false},
        {"+3", {}, false},
        {"3 ,4", {}, false},
        {"1,2a", {1}, false},
        {"1.5", {}, false},
        {"4,5,,", {4, 5}, false},
        {std::string_view("1\0"
                          "2",
                          3),
         {},
         false},
    };
    for (const auto& c : cases) {
        std::string_view read = c.text, skipped = c.text;
        std::vector<std::int64_t> numbers;
        std::int64_t number = 0;
        while (next_number(read, number)) {
            numbers.push_back(number);
            EXPECT_TRUE(skip_number(skipped)) << c.text;
            EXPECT_EQ(skipped, read) << c.text;
        }
        EXPECT_FALSE(skip_number(skipped)) << c.text;
        EXPECT_EQ(numbers, c.numbers) << c.text;
        EXPECT_EQ(read.empty(), c.whole) << c.text;
    }
}

}  // namespace
}  // namespace velmora::db
