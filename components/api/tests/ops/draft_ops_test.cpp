/*
 * Tests the drafts of store texts: saving and reading them per language, the versions kept beside
 * them, marking suggested versions, and the check of lengths and keyword coverage. The save and
 * read helpers fix the product and the iOS store, so a test names only the texts, the keep flag
 * and the language. A save always replaces the current draft, but adds a version only if keep is
 * true and the texts differ from the last one kept. The clock is moved by hand, since save times
 * decide the order of the languages.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/db/keywords/drafts.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

class DraftOpsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        clock.set_now_secs(1'800'000'000);
        product = ok("product.add", json{{"kind", "idea"}, {"name", "Sleep"}})["id"];
    }
    // A null keep is sent as such and acts like false: the draft changes and no version is added.
    json save(json fields, json keep = nullptr, std::string lang = "en-US") {
        return ok("draft.save", json{{"product", product},
                                     {"store", "ios"},
                                     {"lang", lang},
                                     {"fields", fields},
                                     {"keep", keep}});
    }
    json read(std::string lang = "en-US") {
        return ok("draft", json{{"product", product}, {"store", "ios"}, {"lang", lang}});
    }
    json product;
};

TEST_F(DraftOpsTest, EmptyDraftAndVersionsOfExplicitSaves) {
    // Reading a draft that was never saved is no error. It gives the full shape with empty fields
    // and a null savedAt.
    EXPECT_EQ(read(), (json{{"draft",
                             {{"store", "ios"},
                              {"lang", "en-US"},
                              {"fields", json::object()},
                              {"savedAt", nullptr}}},
                            {"versions", json::array()},
                            {"langs", json::array()}}));
    save(json{{"name", "Sleep"}, {"subtitle", "Rest"}}, true);
    clock.set_now_secs(1'800'000'010);
    save(json{{"subtitle", "Rest"}, {"name", "Sleep"}}, true);
    EXPECT_EQ(read()["versions"].size(), 1u) << "the same texts in another order";
    save(json{{"name", "Sleep more"}}, true);
    save(json{{"name", "typing"}});
    auto now = read();
    // Three saves asked for a version, but the second repeated the first, so two remain: "Sleep"
    // with "Rest", and "Sleep more".
    EXPECT_EQ(now["versions"].size(), 2u) << "a save without keep adds no version";
    EXPECT_EQ(now["draft"]["fields"], (json{{"name", "typing"}}));
    // The time of the last save, even though that save kept no version.
    EXPECT_EQ(now["draft"]["savedAt"], 1'800'000'010);
    EXPECT_EQ(now["versions"][0]["by"], "you");
    EXPECT_EQ(now["versions"][0]["state"], "saved");

    clock.set_now_secs(1'800'000'020);
    save(json{{"title", "x"}}, nullptr, "de-DE");
    // The language saved last comes first: de-DE at second 20 before en-US at second 10. The save
    // at second 30 below turns the order round, and it does so with keep set to false.
    EXPECT_EQ(read()["langs"], json::array({json{"ios", "de-DE"}, json{"ios", "en-US"}}));
    clock.set_now_secs(1'800'000'030);
    save(json{{"name", "y"}}, false);
    EXPECT_EQ(read()["langs"], json::array({json{"ios", "en-US"}, json{"ios", "de-DE"}}));
}

TEST_F(DraftOpsTest, SaveRefusalsWriteNothing) {
    struct Case {
        json args;
        std::string code;
    };
    // Each case breaks one argument and leaves the others valid: a field that is not text, fields
    // that are no object, a keep that is no boolean, an unknown store, an unknown product, and a
    // description one character over 100'000.
    const std::vector<Case> cases = {
        {json{{"product", product}, {"store", "ios"}, {"lang", "en"}, {"fields", {{"name", 5}}}},
         "VALIDATION_FAILED"},
        {json{{"product", product}, {"store", "ios"}, {"lang", "en"}, {"fields", "x"}},
         "VALIDATION_FAILED"},
        {json{{"product", product},
              {"store", "ios"},
              {"lang", "en"},
              {"fields", json::object()},
              {"keep", "yes"}},
         "VALIDATION_FAILED"},
        {json{{"product", product}, {"store", "web"}, {"lang", "en"}, {"fields", json::object()}},
         "VALIDATION_FAILED"},
        {json{{"product", 9999}, {"store", "ios"}, {"lang", "en"}, {"fields", json::object()}},
         "NOT_FOUND"},
        {json{{"product", product},
              {"store", "ios"},
              {"lang", "en"},
              {"fields", {{"description", std::string(100'001, 'a')}}}},
         "VALIDATION_FAILED"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fails("draft.save", c.args).code, c.code) << c.args.dump().substr(0, 120);
    // An empty list of languages shows that none of the refused saves left a draft behind.
    EXPECT_EQ(ok("draft", json{{"product", product}, {"store", "ios"}, {"lang", "en"}})["langs"],
              json::array());
    // Reading for an unknown product gives an empty answer, although saving for it is refused with
    // NOT_FOUND.
    EXPECT_EQ(ok("draft", json{{"product", 9999}, {"store", "ios"}, {"lang", "en"}})["langs"],
              json::array());
}

TEST_F(DraftOpsTest, MarkingSuggestedVersions) {
    save(json{{"name", "Mine"}}, true);
    auto mine = read()["versions"][0]["id"];
    // Suggestions are written through the database function here, with the reason and the name of
    // their author as the last two arguments.
    auto suggested = db::suggest_draft(*engine_->db, product.get<std::int64_t>(), core::Store::ios,
                                       "en-US", {{"name", "Theirs"}}, "Shorter", "Claude");
    ASSERT_TRUE(suggested);
    EXPECT_TRUE(ok("draft.mark", json{{"id", *suggested}, {"state", "dismissed"}}).is_null());
    // A dismissed version is only hidden. Its row stays, so marking it as suggested brings it back
    // below.
    EXPECT_EQ(read()["versions"].size(), 1u);
    ok("draft.mark", json{{"id", *suggested}, {"state", "suggested"}});
    auto versions = read()["versions"];
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]["by"], "Claude");
    EXPECT_EQ(versions[0]["reason"], "Shorter");

    // The call succeeds but changes nothing, because only suggested versions take a new state.
    ok("draft.mark", json{{"id", mine}, {"state", "used"}});
    EXPECT_EQ(read()["versions"][1]["state"], "saved") << "the user's saves keep their state";
    // "saved" belongs to the user's own versions and cannot be set from outside. "Used" shows that
    // case counts.
    for (const char* state : {"saved", "Used", ""}) {
        auto error = fails("draft.mark", json{{"id", *suggested}, {"state", state}});
        EXPECT_EQ(error.code, "VALIDATION_FAILED") << state;
        EXPECT_EQ(error.message, "state") << state;
    }
    // An id that does not exist is passed over without an error, and the answer is null as for a
    // successful mark.
    EXPECT_TRUE(ok("draft.mark", json{{"id", 424242}, {"state", "used"}}).is_null());
}

TEST_F(DraftOpsTest, CopyCheckMeasuresAndMatches) {
    // Sixteen characters of two UTF-16 units each make a length of 32, over the limit of 30.
    // Counted as characters they would be 16 and pass; counted as UTF-8 bytes they would be 64.
    std::string wide;
    for (int i = 0; i < 16; ++i)
        wide += "\xF0\x9F\x98\x80";  // outside the Basic Multilingual Plane: 2 units each
    auto check = ok("copy.check", json{{"store", "ios"},
                                       {"fields",
                                        {{"name", wide},
                                         {"subtitle", "white noise, a sleep"},
                                         {"keywords", "sleep,noise,rain,sounds"},
                                         {"description", "meditation"}}},
                                       {"tracked", {"rain sounds", "meditation", "white noise"}}});
    // All fields of the store are listed, not only the four that were sent. The Google Play check
    // below sends none and still gets four.
    ASSERT_EQ(check["fields"].size(), 6u);
    EXPECT_EQ(check["fields"][0],
              (json{{"id", "name"}, {"length", 32}, {"limit", 30}, {"over", true}}));
    // "noise" and "sleep" stand in both the subtitle and the keywords; the comma after "noise"
    // does not hide the match.
    EXPECT_EQ(check["repeats"],
              json::array({json{{"word", "noise"}, {"fields", {"subtitle", "keywords"}}},
                           json{{"word", "sleep"}, {"fields", {"subtitle", "keywords"}}}}));
    // "rain sounds" is found in the keywords "rain,sounds", and "white noise" in the subtitle.
    EXPECT_EQ(check["covered"], json::array({"rain sounds", "white noise"}))
        << "commas read as blanks";
    EXPECT_EQ(check["missing"], json::array({"meditation"})) << "descriptions take no part";

    auto play = ok("copy.check",
                   json{{"store", "play"}, {"fields", json::object()}, {"tracked", {"sleep"}}});
    EXPECT_EQ(play["fields"].size(), 4u);
    EXPECT_EQ(play["repeats"], json::array());
    EXPECT_EQ(play["missing"], json::array({"sleep"}));
    // The list of tracked texts is required, even if there is nothing else to check.
    EXPECT_EQ(fails("copy.check", json{{"store", "ios"}, {"fields", json::object()}}).code,
              "VALIDATION_FAILED");
}

}  // namespace
}  // namespace velmora::api
