/*
 * Calls eleven combinations of operation and arguments, each with one id that matches no row, and
 * expects the same NOT_FOUND answer from all of them. The set-up creates a real app, product and
 * keyword, so the other ids in a case are valid and the unknown one is the sole reason to fail.
 * Library, undo log and tags are compared afterwards to show that nothing was written. A few calls
 * with real ids close the test, so that an operation refusing everything would not pass.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../api_fixture.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

// An id the caller names that no row has: the operation answers NOT_FOUND "That is not here any
// more." with no detail, before anything is written, and never the storage's own sentence.
class UnknownIdsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        app = store_app(core::Store::ios, "100", "Sleep Well");
        product = ok("product.add", json{{"ios", app}, {"countries", {"us"}}})["id"];
        auto added = ok("keywords.add",
                        json{{"text", "sleep"}, {"product", product}, {"countries", {"us"}}});
        // Two different ids for the same keyword: `row` is the tracked row in one country, which
        // `tag.set` takes, and `keyword` is the keyword itself, which `note.add` takes.
        row = added["tracked"][0];
        keyword = ok("keywords", json{{"product", product}})["rows"][0]["keywordId"];
    }

    std::int64_t app = 0;
    std::int64_t product = 0;
    std::int64_t row = 0;
    std::int64_t keyword = 0;
};

TEST_F(UnknownIdsTest, AnswerNotFoundInsteadOfTheStoragesRefusal) {
    constexpr std::int64_t nothing = 987'654;
    const json columns{{"keyword", 0}};
    struct Case {
        std::string method;
        json args;
    };
    // `tag.set` appears with `on` true and false because removing an unknown tag would have
    // nothing to delete and could pass unnoticed as a success. `note.add` appears twice, as its
    // product and its keyword are looked up separately.
    const std::vector<Case> cases = {
        {"product.countries", json{{"id", nothing}, {"add", {"de"}}}},
        {"product.move", json{{"id", product}, {"folder", nothing}}},
        {"folder.delete", json{{"id", nothing}}},
        {"rival.add", json{{"product", nothing}, {"app", app}}},
        {"tag.add", json{{"product", nothing}, {"name", "brand"}}},
        {"tag.set", json{{"tag", nothing}, {"ids", {row}}, {"on", true}}},
        {"tag.set", json{{"tag", nothing}, {"ids", {row}}, {"on", false}}},
        {"note.add", json{{"product", nothing}, {"day", "2026-03-01"}, {"text", "x"}}},
        {"note.add",
         json{{"product", product}, {"keyword", nothing}, {"day", "2026-03-01"}, {"text", "x"}}},
        {"import.run",
         json{{"product", nothing}, {"text", "sleep\n"}, {"columns", columns}, {"country", "us"}}},
        {"play.ranks", json{{"product", product}, {"country", "us"}, {"app", nothing}}},
    };
    // Both states are taken before the loop and compared once after it, so a write by any one case
    // shows up.
    const auto before = ok("library");
    const auto undo_entries = db::undo_list(*engine_->db).value().size();
    for (const auto& c : cases) {
        auto error = fails(c.method, c.args);
        EXPECT_EQ(error.code, "NOT_FOUND") << c.method << " " << c.args.dump();
        EXPECT_EQ(error.message, "That is not here any more.") << c.method;
        EXPECT_EQ(error.detail, std::nullopt) << c.method << " " << c.args.dump();
    }
    EXPECT_EQ(ok("library"), before) << "nothing was written";
    EXPECT_EQ(db::undo_list(*engine_->db).value().size(), undo_entries) << "nor logged";
    EXPECT_EQ(ok("tags", json{{"product", product}}), json::array());
    // The same calls with ids that name rows go through.
    ok("note.add",
       json{{"product", product}, {"keyword", keyword}, {"day", "2026-03-01"}, {"text", "x"}});
    // The tag is created only now, as the check above needs the tag list to be empty.
    auto tag = ok("tag.add", json{{"product", product}, {"name", "brand"}})["id"];
    ok("tag.set", json{{"tag", tag}, {"ids", {row}}, {"on", true}});
}

}  // namespace
}  // namespace velmora::api
