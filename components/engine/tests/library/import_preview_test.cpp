/*
 * Checks the preview of a keyword import: reading the caller's column choice from raw JSON,
 * writing the preview back as JSON, and the preview itself, with and without a product. The first
 * two are plain functions tested with fixed input. The last needs an open engine, because rows the
 * product already tracks are counted as repeats and those come from the database.
 */
#include "velmora/engine/library/import_preview.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../host/support/engine_fixture.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {
namespace {

TEST(ColumnsArgument, ObjectsArraysAndRefusals) {
    struct Case {
        std::string raw;
        bool required;
        // Stays empty for a raw null that is allowed, which counts as success and not as a
        // refusal.
        std::optional<Columns> want;  // when it reads
        std::string detail_start;     // when it is refused
    };
    // An array fills keyword, country, tags and note by position, and a short one leaves the rest
    // absent: [0,2] sets keyword 0 and country 2. In an object a null entry is absent and an
    // unknown name is ignored, but a repeated name is refused. Whether a bare null is accepted
    // depends on the required flag alone.
    const std::vector<Case> cases = {
        {"null", false, std::nullopt, ""},
        {R"({"keyword":null,"country":null,"tags":null,"note":null})", false, Columns{}, ""},
        {R"({"note":3,"keyword":1,"other":"x"})", false, Columns{1, std::nullopt, std::nullopt, 3},
         ""},
        {"[0,2]", false, Columns{0, 2, std::nullopt, std::nullopt}, ""},
        {"[]", true, Columns{}, ""},
        {"[0,1,2,3]", true, Columns{0, 1, 2, 3}, ""},
        {R"({"keyword":-1})", false, std::nullopt, "columns: invalid value: integer `-1`"},
        {R"({"keyword":1,"keyword":2})", false, std::nullopt, "columns: duplicate field `keyword`"},
        {R"({"keyword":1.5})", false, std::nullopt, "columns: invalid type"},
        {R"({"keyword":"1"})", false, std::nullopt, "columns: invalid type"},
        {R"({"keyword":true})", false, std::nullopt, "columns: invalid type"},
        {"[0,1,2,3,4]", false, std::nullopt, "columns: invalid length 5"},
        {"\"0\"", false, std::nullopt, "columns: invalid type"},
        {"3", false, std::nullopt, "columns: invalid type"},
        {"null", true, std::nullopt, "columns: invalid type: null"},
    };
    for (const auto& c : cases) {
        auto got = read_columns_argument(c.raw, c.required);
        // An empty detail_start marks a case that must succeed, so a refusal case always needs a
        // text here.
        if (c.detail_start.empty()) {
            ASSERT_TRUE(got.has_value()) << c.raw << " " << got.error().detail.value_or("");
            // The result holds an optional inside, so this compares an absent choice with an
            // absent one as well as columns with columns.
            EXPECT_EQ(*got, c.want) << c.raw;
        } else {
            ASSERT_FALSE(got.has_value()) << c.raw;
            EXPECT_EQ(got.error().code, api_code::validation_failed);
            EXPECT_EQ(got.error().message, api_message::request_not_right);
            // Only the start is compared, which leaves the wording after it free to differ between
            // the cases.
            EXPECT_TRUE(got.error().detail.value_or("").starts_with(c.detail_start))
                << c.raw << " -> " << got.error().detail.value_or("");
        }
    }
}

TEST(ImportPreviewJson, KeysInOrder) {
    ImportPreview p;
    p.header = {"Keyword"};
    p.columns.keyword = 0;
    p.sample = {{"a"}};
    p.rows = 2;
    p.good = 1;
    p.keywords = 1;
    p.countries = {"us"};
    p.bad = {{3, "", "No keyword in this row"}};
    // The comparison is on the dumped text, so the order of the keys counts too. A plain
    // nlohmann::json object would sort them by name and fail here. Absent columns are written as
    // null and are not left out.
    EXPECT_EQ(
        import_preview_json(p).dump(),
        R"({"header":["Keyword"],"columns":{"keyword":0,"country":null,"tags":null,"note":null},)"
        R"("sample":[["a"]],"rows":2,"good":1,"repeated":0,"keywords":1,"countries":["us"],)"
        R"("bad":[{"line":3,"text":"","why":"No keyword in this row"}]})");
}

class PreviewImport : public testing::EngineFixture {};

TEST_F(PreviewImport, RowsTheProductTracksOnThePlatformAreRepeats) {
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    db::NewProduct np;
    np.kind = "idea";
    np.name = "Mine";
    np.countries = {"us"};
    auto product = db::add_product(*engine->db, np);
    ASSERT_TRUE(product) << product.error().message;
    const std::vector<std::string> texts = {"Photo Editor"};
    // One keyword is tracked, in us and for iphone only; the cases below differ from it in
    // spelling, device or text.
    const std::vector<core::CountryCode> countries = {"us"};
    ASSERT_TRUE(
        db::track_keywords(*engine->db, *product, texts, countries, core::Platform::iphone, "you"));

    struct Case {
        std::string text;
        core::Platform platform;
        std::uint64_t good, repeated, keywords;
    };
    // Case and the number of spaces make no difference to a match, but the device does. In the
    // last text both photo lines are repeats of the tracked keyword and maps is the one good row,
    // so 1 + 2 covers the three lines. Keywords counts the different words, tracked ones included,
    // which gives 2.
    const std::vector<Case> cases = {
        {"photo  EDITOR\n", core::Platform::iphone, 0, 1, 1},
        {"photo  EDITOR\n", core::Platform::ipad, 1, 0, 1},
        {"Photo editor\nphoto editor\nmaps\n", core::Platform::iphone, 1, 2, 2},
    };
    for (const auto& c : cases) {
        auto got = preview_import(*engine, *product, c.text, std::nullopt, "us", c.platform);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(got->good, c.good) << c.text;
        EXPECT_EQ(got->repeated, c.repeated) << c.text;
        EXPECT_EQ(got->keywords, c.keywords) << c.text;
        EXPECT_EQ(got->countries, std::vector<std::string>{"us"});
    }
    // File-level errors pass through, also with a product.
    auto empty =
        preview_import(*engine, *product, " \n", std::nullopt, "us", core::Platform::iphone);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, import_message::empty_file);
}

TEST_F(PreviewImport, LeadingByteOrderMarkIsRemoved) {
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    // The three bytes are the UTF-8 byte order mark. The p of photo and the K of Keyword are no
    // hex digits, so the last escape ends where it should; a word starting with a to f would need
    // a split literal.
    auto got = preview_import(*engine, std::nullopt, "\xEF\xBB\xBFphoto\nmaps\n", std::nullopt,
                              "us", core::Platform::iphone);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sample.at(0), std::vector<std::string>{"photo"});
    auto header = preview_import(*engine, std::nullopt, "\xEF\xBB\xBFKeyword,Tags\nx,a\n",
                                 std::nullopt, "us", core::Platform::iphone);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->header.at(0), "Keyword");
}

}  // namespace
}  // namespace velmora::engine
