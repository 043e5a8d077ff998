/*
 * Checks how Args reads typed values out of the JSON arguments of a call: ids, flags, numbers,
 * texts, stores, platforms and countries. The tests build a JSON value, wrap it in Args and
 * compare either the value read or the exact error text, so a change in wording fails here too.
 * Together they fix which readers have a default, which refuse a missing value, and that a value
 * of the wrong kind is not replaced by a default. Only the lenient text reader turns a bad value
 * into an absent one.
 */
#include "velmora/api/dispatch/args.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "velmora/core/json/strict_json_value.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

std::string detail_of(const engine::ApiError& error) {
    return error.detail.value_or("<none>");
}

TEST(ArgsTest, IdsAreWholeJsonIntegersWithinSigned64Bits) {
    // An empty read means that the value must be refused with the given detail; for accepted
    // values the detail is not looked at.
    struct Case {
        json value;
        std::optional<std::int64_t> read;
        std::string detail;
    };
    // The two large numbers are neighbours: the i64 maximum is read, and 2 to the power of 63, one
    // more, is refused as out of range, not as a wrong type. 5.0 is refused although it is whole,
    // because JSON holds it as a float.
    const Case cases[] = {
        {json(5), 5, ""},
        {json(-7), -7, ""},
        {json(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max(),
         ""},
        {json(5.0), std::nullopt, "id: invalid type: floating point `5.0`, expected i64"},
        {json("5"), std::nullopt, "id: invalid type: string \"5\", expected i64"},
        {json(std::uint64_t{1} << 63), std::nullopt,
         "id: invalid value: integer `9223372036854775808`, expected i64"},
        {json(nullptr), std::nullopt, "id: invalid type: null, expected i64"},
        {json::array(), std::nullopt, "id: invalid type: sequence, expected i64"},
        {json::object(), std::nullopt, "id: invalid type: map, expected i64"},
        {json(true), std::nullopt, "id: invalid type: boolean `true`, expected i64"},
    };
    for (const auto& c : cases) {
        json args{{"id", c.value}};
        auto id = Args(args).id("id");
        if (c.read) {
            ASSERT_TRUE(id) << c.value.dump();
            EXPECT_EQ(*id, *c.read);
        } else {
            ASSERT_FALSE(id) << c.value.dump();
            EXPECT_EQ(id.error().code, "VALIDATION_FAILED");
            EXPECT_EQ(id.error().message, "Something in that request was not right.");
            EXPECT_EQ(detail_of(id.error()), c.detail);
        }
    }
}

// Arguments as a caller writes them, read as the bridge and the AI connection read a message:
// "-0" is written as an integer, so it is the id 0; "-0.0" is a float and no id.
TEST(ArgsTest, MinusZeroWrittenAsAnIntegerIsTheIdZero) {
    // The arguments are parsed from text because the C++ expression -0 is simply 0, so json(-0)
    // would not test the sign.
    auto integer = core::parse_json_value(R"({"id":-0,"ids":[-0,1]})");
    ASSERT_TRUE(integer);
    auto id = Args(*integer).id("id");
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, 0);
    auto ids = Args(*integer).ids("ids");
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (std::vector<std::int64_t>{0, 1}));
    auto fraction = core::parse_json_value(R"({"id":-0.0})");
    ASSERT_TRUE(fraction);
    auto refused = Args(*fraction).id("id");
    ASSERT_FALSE(refused);
    EXPECT_EQ(detail_of(refused.error()), "id: invalid type: floating point `-0.0`, expected i64");
}

TEST(ArgsTest, AbsentAndNullReadAlikeAndArgumentsThatAreNoObjectHoldNothing) {
    // Four ways of having no value: no key, a null, an array and a bare string. All must give the
    // same results below.
    for (const json& args : {json::object(), json{{"on", nullptr}}, json::array({1}), json("on")}) {
        Args reader(args);
        auto on = reader.boolean("on");
        ASSERT_FALSE(on);
        // A flag has no default, and a missing one is reported as null, the same text as for a
        // null that was sent.
        EXPECT_EQ(detail_of(on.error()), "on: invalid type: null, expected a boolean");
        auto limit = reader.integer_or("limit", 40);
        // These readers do have a fallback: the 40 passed in, the iPhone platform and "you".
        ASSERT_TRUE(limit);
        EXPECT_EQ(*limit, 40);
        auto platform = reader.platform();
        ASSERT_TRUE(platform);
        EXPECT_EQ(*platform, core::Platform::iphone);
        auto by = reader.by();
        ASSERT_TRUE(by);
        EXPECT_EQ(*by, "you");
        auto optional = reader.optional_id("folder");
        ASSERT_TRUE(optional);
        EXPECT_FALSE(optional->has_value());
    }
    // The text "true" is not converted to a flag, and below, the text "10" fails although
    // integer_or has a default: that is for missing values, not wrong ones.
    json text_on{{"on", "true"}};
    EXPECT_EQ(detail_of(Args(text_on).boolean("on").error()),
              "on: invalid type: string \"true\", expected a boolean");
    json text_limit{{"limit", "10"}};
    EXPECT_FALSE(Args(text_limit).integer_or("limit", 40));
}

TEST(ArgsTest, TextsAreCappedAtTwoMillionBytes) {
    // One text exactly at the limit and one a single byte over it, so a cap that is off by one
    // fails the test.
    json exact{{"text", std::string(kMaxTextBytes, 'a')},
               {"note", std::string(kMaxTextBytes + 1, 'a')}};
    Args reader(exact);
    EXPECT_TRUE(reader.text("text"));
    auto too_long = reader.optional_text("note");
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message, "That text is too long.");
    // This error has only its message, unlike the type errors, which put the argument's name in
    // the detail.
    EXPECT_FALSE(too_long.error().detail);
    json over{{"text", std::string(kMaxTextBytes + 1, 'a')}};
    auto refused = Args(over).text("text");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "VALIDATION_FAILED");
    EXPECT_EQ(refused.error().message, "That text is too long.");
    // Each element of a list of texts has the same cap.
    json lists{{"fits", {"a", std::string(kMaxTextBytes, 'a')}},
               {"over", {"a", std::string(kMaxTextBytes + 1, 'a')}},
               {"countries", {"us", std::string(kMaxTextBytes + 1, 'u')}}};
    // Generic because the list readers return different result types. Answering "accepted" lets a
    // wrong success show up as a plain text mismatch.
    auto refusal = [](const auto& read) { return read ? "accepted" : read.error().message; };
    EXPECT_TRUE(Args(lists).texts("fits"));
    EXPECT_EQ(refusal(Args(lists).texts("over")), "That text is too long.");
    EXPECT_EQ(refusal(Args(lists).optional_texts("over")), "That text is too long.");
    // The overlong element is no country either, so this also shows that the length is checked
    // before the code is looked up.
    EXPECT_EQ(refusal(Args(lists).countries("countries")), "That text is too long.");
    // The lenient reader never fails: a wrong kind counts as absent.
    json wrong{{"password", 5}};
    EXPECT_FALSE(Args(wrong).lenient_text("password"));
}

TEST(ArgsTest, TextsThatAreNotUtf8AreRefusedByName) {
    // The byte 0xff never occurs in UTF-8. The escape ends before the "t", which is not a hex
    // digit.
    const std::string bad = "sta\xfftus";
    // The platform bytes have the form of a three-byte character but encode a surrogate, which
    // UTF-8 forbids, so a check of the byte pattern alone would let them through.
    json args{{"text", bad},    {"list", {"ok", bad}}, {"store", bad}, {"platform", "\xed\xa0\x80"},
              {"country", bad}, {"countries", {bad}}};
    const Args reader(args);
    struct Case {
        std::string name;
        std::optional<engine::ApiError> error;
    };
    // Reduces results of different types to their error, so that all readers fit in one table. An
    // empty entry means that the bad text was accepted.
    auto error_of = [](const auto& read) -> std::optional<engine::ApiError> {
        if (read)
            return std::nullopt;
        return read.error();
    };
    const std::vector<Case> cases = {
        {"text", error_of(reader.text("text"))},
        {"text", error_of(reader.optional_text("text"))},
        {"list", error_of(reader.texts("list"))},
        {"store", error_of(reader.store())},
        {"platform", error_of(reader.platform())},
        {"country", error_of(reader.country("country"))},
        {"countries", error_of(reader.countries("countries"))},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.error) << c.name << " was read";
        EXPECT_EQ(c.error->code, "VALIDATION_FAILED") << c.name;
        // For store, platform and country the encoding is reported before the name is compared, so
        // the detail is not about an unknown variant or country.
        EXPECT_EQ(detail_of(*c.error),
                  c.name + ": invalid value: bytes that are not UTF-8, expected a string");
        // By default dump throws on strings that are not UTF-8, so this fails if the bad bytes get
        // into the error itself.
        EXPECT_NO_THROW(static_cast<void>(engine::api_error_json(*c.error).dump())) << c.name;
    }
    EXPECT_FALSE(reader.lenient_text("text"));
    // A wrong kind named with such a text is written whole, the bad bytes replaced.
    json number{{"id", bad}};
    // The single bad byte becomes one U+FFFD and the letters around it stay.
    EXPECT_EQ(detail_of(Args(number).id("id").error()),
              "id: invalid type: string \"sta\uFFFDtus\", expected i64");
}

TEST(ArgsTest, ListsKeepOrderAndDuplicatesAndFailAsAWhole) {
    json args{{"ids", {3, 3, 1}}, {"bad", json::array({3, "x"})}, {"empty", json::array()}};
    Args reader(args);
    // The repeated 3 stays, unlike in country lists, where duplicates are dropped.
    EXPECT_EQ(*reader.ids("ids"), (std::vector<std::int64_t>{3, 3, 1}));
    // An empty list is a valid value, not a missing one.
    EXPECT_TRUE(reader.ids("empty")->empty());
    auto bad = reader.ids("bad");
    ASSERT_FALSE(bad);
    // The 3 before the bad element is not returned, and the detail names the list together with
    // the value that failed.
    EXPECT_EQ(detail_of(bad.error()), "bad: invalid type: string \"x\", expected i64");
}

TEST(ArgsTest, StoreAndPlatformAreExactLowerCaseNames) {
    json iphone{{"platform", "iPhone"}, {"store", "Play"}};
    auto platform = Args(iphone).platform();
    ASSERT_FALSE(platform);
    EXPECT_EQ(detail_of(platform.error()),
              "platform: unknown variant `iPhone`, expected one of `iphone`, `ipad`, `mac`");
    // "Play" differs from the accepted "play" only in its capital letter.
    EXPECT_FALSE(Args(iphone).store());
    json ok{{"platform", "mac"}, {"store", "play"}};
    EXPECT_EQ(*Args(ok).platform(), core::Platform::mac);
    EXPECT_EQ(*Args(ok).store(), core::Store::play);
    json empty_by{{"by", ""}};
    // An empty text is present, so the default "you" does not replace it.
    EXPECT_EQ(*Args(empty_by).by(), "");
}

TEST(ArgsTest, CountriesAreCodesOfTheTableInEitherCase) {
    json args{{"upper", "US"}, {"lower", "us"}, {"unknown", "zz"}, {"long", "usa"}, {"number", 1}};
    const Args reader(args);
    EXPECT_EQ(*reader.country("upper"), core::CountryCode("us"));
    EXPECT_EQ(*reader.country("lower"), core::CountryCode("us"));
    // A code that is not in the table and one of the wrong length get the same message, which
    // repeats the text as the caller wrote it.
    for (const char* name : {"unknown", "long"}) {
        auto bad = reader.country(name);
        ASSERT_FALSE(bad) << name;
        EXPECT_EQ(bad.error().message,
                  fmt::format("There is no store for “{}”.", args[name].get<std::string>()));
    }
    auto number = reader.country("number");
    ASSERT_FALSE(number);
    EXPECT_EQ(detail_of(number.error()), "number: invalid type: integer `1`, expected a string");
    // A single country has no default, so a missing one is an error.
    EXPECT_FALSE(reader.country("absent"));
}

TEST(ArgsTest, CountryListsAreCheckedCodeByCodeAndKeepEachCodeOnce) {
    // The codes are compared after the case is evened out and keep the place where they first
    // appear: US, gb, us, GB, de gives us, gb, de.
    json args{{"mixed", {"US", "gb", "us", "GB", "de"}},
              {"many", std::vector<std::string>(100'000, "us")},
              {"unknown", {"us", "zz", "xx"}},
              {"empty", json::array()},
              {"text", "us"}};
    const Args reader(args);
    EXPECT_EQ(*reader.countries("mixed"), (std::vector<core::CountryCode>{"us", "gb", "de"}));
    // A hundred thousand copies of one code shrink to a single entry.
    EXPECT_EQ(*reader.countries("many"), std::vector<core::CountryCode>{"us"});
    EXPECT_TRUE(reader.countries("empty")->empty());
    auto unknown = reader.countries("unknown");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "There is no store for “zz”.") << "the first unknown code";
    auto text = reader.countries("text");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().code, "VALIDATION_FAILED");
    // A missing list is refused, while the empty list above is accepted.
    EXPECT_FALSE(reader.countries("absent"));
    const std::vector<std::string> chosen{"DE", "de"};
    // The same rules hold for country_codes, which takes plain strings without Args: "DE" and "de"
    // give one code.
    EXPECT_EQ(*country_codes(chosen), std::vector<core::CountryCode>{"de"});
}

}  // namespace
}  // namespace velmora::api
