/*
 * Checks the country table and its two lookups. country_by_code takes an exact code and ignores
 * only ASCII case, while find_country accepts free text: codes, names and aliases. Both answer
 * with a pointer, null when nothing matches.
 */
#include "velmora/core/stores/country.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace velmora::core {
namespace {

TEST(Countries, TableHasEveryRowInOrder) {
    const auto rows = countries();
    ASSERT_EQ(rows.size(), 174u);
    EXPECT_EQ(rows.front().code, "al");
    EXPECT_EQ(rows.back().code, "zw");
    EXPECT_EQ(rows[165].code, "us");
    // Sets drop duplicates, so sizes equal to the row count prove that codes, names and storefront
    // numbers are unique.
    std::set<std::string> codes;
    std::set<std::string> names;
    std::set<std::uint32_t> storefronts;
    int english = 0;
    for (const Country& c : rows) {
        codes.insert(c.code);
        names.insert(c.name);
        storefronts.insert(c.storefront);
        // The comparison adds 1 for a match and 0 otherwise.
        english += c.lang == "en";
        EXPECT_EQ(c.code.size(), 2u);
    }
    EXPECT_EQ(codes.size(), 174u);
    EXPECT_EQ(names.size(), 174u);
    EXPECT_EQ(storefronts.size(), 174u);
    EXPECT_EQ(english, 132);
    const Country* cn = country_by_code("cn");
    ASSERT_NE(cn, nullptr);
    EXPECT_EQ(cn->lang, "zh-Hans");
    EXPECT_EQ(cn->storefront, 143465u);
}

TEST(CountryByCode, AsciiCaseOnlyNoTrimming) {
    for (const char* code : {"US", "us", "Us"}) {
        const Country* c = country_by_code(code);
        ASSERT_NE(c, nullptr) << code;
        // Compares addresses, so the lookup must point into the table itself; the index is that of
        // the "us" row checked above.
        EXPECT_EQ(c, &countries()[165]);  // the shared row, not a copy
        EXPECT_EQ(c->storefront, 143441u);
        EXPECT_EQ(c->lang, "en");
    }
    for (const char* code : {"usa", " gb", "gb.", "", "u"}) {
        EXPECT_EQ(country_by_code(code), nullptr) << code;
    }
}

TEST(FindCountry, AliasesCodesAndNames) {
    // Blanks at the ends are dropped and inner runs shrink to one, so "  United   Kingdom " is
    // found. Case is ignored beyond ASCII too, as the capital Ô shows.
    const std::vector<std::pair<std::string, const char*>> found = {
        {"  United   Kingdom ", "gb"},
        {"UK", "gb"},
        {"great britain", "gb"},
        {"USA", "us"},
        {"United States of America", "us"},
        {"TURKEY", "tr"},
        {"turkiye", "tr"},
        {"T\u00FCrkiye", "tr"},
        {"C\u00F4te d\u2019Ivoire", "ci"},
        {"C\u00D4TE D\u2019IVOIRE", "ci"},
        {"Korea, Republic of", "kr"},
        {"korea", "kr"},
        {"South Korea", "kr"},
        {"Czech Republic", "cz"},
        {"Czechia", "cz"},
        {"xk", "xk"},
        {"S\u00E3o Tom\u00E9 & Pr\u00EDncipe", "st"},
        {"DE", "de"},
    };
    for (const auto& [text, code] : found) {
        const Country* c = find_country(text);
        ASSERT_NE(c, nullptr) << text;
        EXPECT_EQ(c->code, code) << text;
    }
    EXPECT_EQ(find_country("xk")->storefront, 143624u);
    // Accents are not stripped and unlisted variants are not guessed, so "Cote d'Ivoire" finds
    // nothing.
    for (const char* text : {"Cote d'Ivoire", "Republic of Korea", "England", "U.S.", ""}) {
        EXPECT_EQ(find_country(text), nullptr) << text;
    }
}

}  // namespace
}  // namespace velmora::core
