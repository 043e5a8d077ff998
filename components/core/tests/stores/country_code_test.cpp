/*
 * Checks that a CountryCode comes only from two letters found in the country table, whatever their
 * case, and is kept in lower case. CountryCode::from answers with an empty optional for other
 * text, without trimming or resolving aliases.
 */
#include "velmora/core/stores/country_code.hpp"

#include <gtest/gtest.h>

#include "velmora/core/stores/country.hpp"

namespace velmora::core {
namespace {

TEST(CountryCode, MadeOnlyFromTwoLettersOfTheTable) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> code;
    };
    // Two bytes are not enough: the one before last is a single accented letter in UTF-8. The last
    // gives its length explicitly, since a plain literal would end at the zero byte and test "u"
    // again.
    const Case cases[] = {
        {"us", "us"},
        {"US", "us"},
        {"Gb", "gb"},
        {"dE", "de"},
        {"", std::nullopt},
        {"u", std::nullopt},
        {"usa", std::nullopt},
        {" us", std::nullopt},
        {"us ", std::nullopt},
        {"zz", std::nullopt},
        {"uk", std::nullopt},  // an alias of free text, not a code
        {"u1", std::nullopt},
        {"\xc3\xbc", std::nullopt},
        {std::string_view("u\0", 2), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto code = CountryCode::from(c.text);
        ASSERT_EQ(code.has_value(), c.code.has_value()) << c.text;
        if (code) {
            EXPECT_EQ(code->text(), *c.code);
        }
    }
}

TEST(CountryCode, EveryRowOfTheTableIsACode) {
    for (const Country& row : countries()) {
        const auto code = CountryCode::from(row.code);
        ASSERT_TRUE(code) << row.code;
        // Also proves that the table's codes are in lower case.
        EXPECT_EQ(code->text(), row.code);
    }
}

TEST(CountryCode, WrittenCodesAndComparisons) {
    constexpr CountryCode us("us");
    // The right side is an optional, so an empty one would fail the comparison.
    EXPECT_EQ(us, CountryCode::from("US"));
    EXPECT_LT(CountryCode("de"), us);
    EXPECT_EQ(std::string_view(us), "us");
    EXPECT_EQ(us.str(), "us");
}

}  // namespace
}  // namespace velmora::core
