/*
 * Checks how a keyword text, country and platform become one stored query, how a product's
 * countries are ordered, and how its App Store app is looked up. A query points to a keyword row
 * that holds the text, so several queries can share one keyword. The tests call the functions and
 * then count or read the stored rows, to prove that nothing is duplicated or left behind.
 */
#include "velmora/db/keywords/queries.hpp"

#include <gtest/gtest.h>

#include "keyword_store_fixture.hpp"

namespace velmora::db {
namespace {

using core::Platform;

class QueriesTest : public testing_support::KeywordStoreTest {};

TEST_F(QueriesTest, SameNormalisedTextAndCodeInAnyCaseShareOneQuery) {
    auto first = ensure_query(db(), "Fitness Tracker", "us", Platform::iphone);
    ASSERT_TRUE(first);
    // Outer blanks, the tab inside and the capitals all normalise away, so this finds the first
    // query. The stored text keeps its first spelling.
    auto again = ensure_query(db(), "  fitness \t TRACKER ", *core::CountryCode::from("US"),
                              Platform::iphone);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(scalar<std::string>("SELECT text FROM keywords"), "Fitness Tracker");
    EXPECT_EQ(scalar<std::string>("SELECT country FROM queries"), "us");

    auto ipad = ensure_query(db(), "fitness tracker", "us", Platform::ipad);
    auto gb = ensure_query(db(), "fitness tracker", "gb", Platform::iphone);
    ASSERT_TRUE(ipad && gb);
    EXPECT_NE(*ipad, *first);
    EXPECT_NE(*gb, *first);
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM keywords"), 1);
    // iPhone us, iPad us and iPhone gb: three queries over a single keyword row.
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM queries"), 3);

    auto place = query_by_id(db(), *ipad);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->text, "Fitness Tracker");
    EXPECT_EQ(place->country, "us");
    EXPECT_EQ(place->platform, Platform::ipad);
    EXPECT_TRUE(query_by_id(db(), 999).error().is(DbErrorKind::not_found));
}

TEST_F(QueriesTest, RefusesBadLengthsAndWritesNothing) {
    // 100 characters but 300 bytes, so it passes only if the limit counts characters.
    std::string three_byte_100;
    for (int i = 0; i < 100; ++i)
        three_byte_100 += "\xE3\x81\x82";  // あ
    struct Case {
        std::string text;
        core::CountryCode country;
        const char* error;  // nullptr: passes
    };
    const Case cases[] = {
        {"   \t ", "us", "A keyword has 1 to 100 characters."},
        {std::string(101, 'a'), "us", "A keyword has 1 to 100 characters."},
        {three_byte_100, "jp", nullptr},
        {std::string(100, 'a'), "us", nullptr},
    };
    for (const auto& c : cases) {
        auto id = ensure_query(db(), c.text, c.country, Platform::iphone);
        if (c.error) {
            ASSERT_FALSE(id) << c.text;
            EXPECT_EQ(id.error(), DbError::invalid(c.error));
        } else {
            EXPECT_TRUE(id) << c.text;
        }
    }
    // Only the two accepted texts left a row; the refused ones wrote nothing.
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM keywords"), 2);
}

TEST_F(QueriesTest, ProductCountriesAppendAfterTheLastAndKeepTheirPlace) {
    const auto product = add_product("App");
    const auto empty = add_product("Empty");
    // Each call commits on its own, so the next one has to find the last position in the stored
    // rows.
    auto add = [&](std::int64_t id, std::vector<core::CountryCode> codes) {
        return write_transaction(db(),
                                 [&](WriteTx& w) { return add_product_countries(w, id, codes); });
    };
    ASSERT_TRUE(add(product, {"us"}));
    ASSERT_TRUE(add(product, {"de", "fr"}));
    // Both codes are there already, so this neither adds rows nor moves them: fr stays at 2 and us
    // at 0.
    ASSERT_TRUE(add(product, {"fr", "us"}));
    // Positions are counted per product, so this one starts at 0 again.
    ASSERT_TRUE(add(empty, {"gb"}));

    auto reader = read_connection(db());
    auto rows = reader->query_all<std::int64_t, std::string, std::int64_t>(
        "SELECT product_id,country,position FROM product_countries ORDER BY product_id,position");
    ASSERT_TRUE(rows);
    const std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> expected = {
        {product, "us", 0}, {product, "de", 1}, {product, "fr", 2}, {empty, "gb", 0}};
    EXPECT_EQ(*rows, expected);
}

TEST_F(QueriesTest, ProductIosApp) {
    const auto app = add_app("Tracker");
    const auto with = add_product("With", app);
    const auto without = add_product("Without");
    auto reader = read_connection(db());
    EXPECT_EQ(product_ios_app(*reader, with).value(), app);
    // Having no app is a normal, empty answer; only an unknown product is an error.
    EXPECT_EQ(product_ios_app(*reader, without).value(), std::nullopt);
    EXPECT_TRUE(product_ios_app(*reader, 999).error().is(DbErrorKind::not_found));
}

}  // namespace
}  // namespace velmora::db
