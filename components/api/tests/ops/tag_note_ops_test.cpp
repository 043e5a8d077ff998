/*
 * Exercises tags, keyword notes and dated notes on one product that tracks two keywords in three
 * countries. Changes go in through the operations; results are read back through `tags`,
 * `keywords` and `keyword.history`, while the undo log is read and applied directly on the
 * engine's database. The tests rely on the order of `rows`: indexes 0 to 2 are one keyword and 3
 * to 5 the other. Whether a change leaves an undo entry is part of what is checked, so several
 * tests compare the number of entries before and after.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

class TagNoteOpsTest : public testing::ApiFixture {
  protected:
    // The base set-up has to run first because the operations need its engine. Two keywords in
    // three countries give six tracked rows, and their ids are kept in the order the answer lists
    // them.
    void SetUp() override {
        ApiFixture::SetUp();
        product = ok("product.add", json{{"kind", "idea"},
                                         {"name", "Idea"},
                                         {"countries", json::array({"us", "gb", "de"})}})["id"]
                      .get<std::int64_t>();
        auto added = ok("keywords.add", json{{"text", "sleep, snore"},
                                             {"product", product},
                                             {"countries", json::array({"us", "gb", "de"})}});
        for (const auto& id : added["tracked"])
            rows.push_back(id);
    }

    std::int64_t tag(std::string name) {
        return ok("tag.add", json{{"product", product}, {"name", name}})["id"].get<std::int64_t>();
    }
    json tags() { return ok("tags", json{{"product", product}}); }
    json table() { return ok("keywords", json{{"product", product}})["rows"]; }
    // Reads the log in the database, not through an operation, so taking the count cannot itself
    // add an entry.
    std::size_t undo_count() { return db::undo_list(*engine_->db).value().size(); }

    std::int64_t product = 0;
    // sleep in us, gb, de, then snore in us, gb, de.
    std::vector<std::int64_t> rows;
};

TEST_F(TagNoteOpsTest, TagNamesAndTheirLimits) {
    EXPECT_EQ(tags(), json::array());
    struct Case {
        std::string name;
        bool accepted;
    };
    // The limit applies to the trimmed name. Forty "y" between spaces are 44 characters as typed
    // but 40 once trimmed, so they pass; three spaces trim to nothing and fail the lower bound.
    const std::vector<Case> cases = {
        {std::string(40, 'x'), true},
        {"  " + std::string(40, 'y') + "  ", true},
        {std::string(41, 'z'), false},
        {"   ", false},
    };
    for (const auto& c : cases) {
        auto answer = call("tag.add", json{{"product", product}, {"name", c.name}});
        EXPECT_EQ(bool(answer), c.accepted) << c.name;
        if (!answer) {
            EXPECT_EQ(answer.error().message, "A tag has 1 to 40 characters.");
        }
    }
    // Forty characters that take two bytes each still pass.
    std::string accented;
    for (int i = 0; i < 40; ++i)
        accented += "\u00e9";
    // This name is 80 bytes long, so a limit counted in bytes would refuse it.
    EXPECT_TRUE(call("tag.add", json{{"product", product}, {"name", accented}}));

    auto brand = tag("brand");
    EXPECT_EQ(tag("Brand"), brand) << "the same name in other case is the same tag";
    // The four are the "x", "y" and accented names plus "brand". Neither the refused names nor the
    // second spelling of "brand" added one.
    EXPECT_EQ(tags().size(), 4u);
}

TEST_F(TagNoteOpsTest, TaggingARowTagsItsKeywordInEveryCountry) {
    auto events = engine::subscribe_events(*engine_);
    auto brand = tag("brand");
    // `rows[1]` is "sleep" in gb, and 999 names no row. The unknown id is passed over without
    // failing the call or stopping the known one from being tagged.
    EXPECT_TRUE(
        ok("tag.set", json{{"tag", brand}, {"ids", {rows[1], 999}}, {"on", true}}).is_null());
    // The count is of keywords, not of tracked rows: "sleep" has three rows but counts once.
    EXPECT_EQ(tags()[0]["count"], 1);
    auto keyword_rows = table();
    for (std::size_t n = 0; n < keyword_rows.size(); ++n)
        EXPECT_EQ(keyword_rows[n]["tags"], n < 3 ? json::array({brand}) : json::array()) << n;
    // The tag was set through the gb row and is taken off through the us row, which works because
    // it belongs to the keyword they share.
    EXPECT_TRUE(ok("tag.set", json{{"tag", brand}, {"ids", {rows[0]}}, {"on", false}}).is_null());
    EXPECT_EQ(tags()[0]["count"], 0);
    EXPECT_EQ(events.try_receive().value, std::nullopt) << "tags send no event";
}

TEST_F(TagNoteOpsTest, RenameMergesIntoAnotherTagOfThatName) {
    auto a = tag("a");
    auto b = tag("b");
    ok("tag.set", json{{"tag", a}, {"ids", {rows[0]}}, {"on", true}});
    ok("tag.set", json{{"tag", b}, {"ids", {rows[3]}}, {"on", true}});

    // " B " is trimmed and compared without regard to case, so it names the existing tag "b". That
    // tag keeps its own id and spelling and takes over the keyword of `a`: "sleep" from `a` plus
    // "snore" of its own make the count of 2.
    EXPECT_TRUE(ok("tag.rename", json{{"id", a}, {"name", " B "}}).is_null());
    auto after = tags();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], (json{{"id", b}, {"name", "b"}, {"count", 2}}));
    auto list = db::undo_list(*engine_->db).value();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().label, "Merged the tag a");
    // The newest entry is first in the list, so `front()` is the merge.
    ASSERT_TRUE(db::apply_undo(*engine_->db, list.front().id));
    after = tags();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]["id"], a);
    // Undoing brings `a` back on "sleep" but does not take away the link that the merge gave to
    // `b`, so this keyword now carries both.
    EXPECT_EQ(table()[0]["tags"], json::array({a, b}));

    // A change of case only, or a long name, is a plain rename.
    const auto entries = undo_count();
    // The only tag that "A" matches is the one being renamed, so there is nothing to merge and
    // nothing to log. The name of 100 characters then shows that the limit of 40 in `tag.add` does
    // not hold for a rename.
    EXPECT_TRUE(ok("tag.rename", json{{"id", a}, {"name", "A"}}).is_null());
    EXPECT_TRUE(ok("tag.rename", json{{"id", a}, {"name", std::string(100, 'n')}}).is_null());
    EXPECT_EQ(undo_count(), entries);
    EXPECT_EQ(fails("tag.rename", json{{"id", a}, {"name", "  "}}).message, "Give it a name.");
    EXPECT_EQ(fails("tag.rename", json{{"id", 999}, {"name", "x"}}).code, "NOT_FOUND");
}

TEST_F(TagNoteOpsTest, DeleteTagIsUndone) {
    auto brand = tag("brand");
    // One row of each keyword is enough to tag both, which gives the count of 2 that has to return
    // after the undo.
    ok("tag.set", json{{"tag", brand}, {"ids", {rows[0], rows[3]}}, {"on", true}});
    auto deleted = ok("tag.delete", json{{"id", brand}});
    EXPECT_EQ(undo_entry(deleted["undo"]).label, "Deleted the tag brand");
    EXPECT_EQ(tags(), json::array());
    EXPECT_EQ(table().size(), 6u) << "the keywords stay tracked";
    ASSERT_TRUE(db::apply_undo(*engine_->db, deleted["undo"]));
    EXPECT_EQ(tags()[0]["count"], 2);
    EXPECT_EQ(fails("tag.delete", json{{"id", 999}}).code, "NOT_FOUND");
}

TEST_F(TagNoteOpsTest, KeywordNotes) {
    const auto entries = undo_count();
    // Spaces and the line break are trimmed from both ends before the note is stored.
    EXPECT_TRUE(ok("keyword.note", json{{"id", rows[0]}, {"note", "  core term \n"}}).is_null());
    EXPECT_EQ(table()[0]["note"], "core term");
    EXPECT_EQ(undo_count(), entries) << "changes by you log nothing";

    // Naming an author in `by` is what makes the change leave an undo entry; the same call without
    // it left none.
    EXPECT_TRUE(
        ok("keyword.note", json{{"id", rows[0]}, {"note", "AI view"}, {"by", "Claude"}}).is_null());
    auto list = db::undo_list(*engine_->db).value();
    EXPECT_EQ(list.front().label, "Changed a keyword note");
    EXPECT_EQ(list.front().by, "Claude");
    // The undo puts back the earlier text "core term"; it does not just clear the note.
    ASSERT_TRUE(db::apply_undo(*engine_->db, list.front().id));
    EXPECT_EQ(table()[0]["note"], "core term");

    // A blank note is no error here: it trims to nothing and so clears the stored one.
    EXPECT_TRUE(ok("keyword.note", json{{"id", rows[0]}, {"note", "   "}}).is_null());
    EXPECT_EQ(table()[0]["note"], "");
    const auto before = undo_count();
    // `by` is needed for this check, since without it no entry would be written that a failure has
    // to take back.
    EXPECT_EQ(fails("keyword.note", json{{"id", 999}, {"note", "x"}, {"by", "Claude"}}).code,
              "NOT_FOUND");
    EXPECT_EQ(undo_count(), before) << "the undo entry of a missing row is rolled back";
}

TEST_F(TagNoteOpsTest, DatedNotes) {
    const auto today = db::day_text(db::day_of(clock.now_secs()));
    struct Refusal {
        json args;
        std::string message;
    };
    // The second case leaves `text` out altogether and still gets the date message, which shows
    // the order of the checks. The third is a real day in the wrong notation; only year-month-day
    // is read.
    const std::vector<Refusal> refusals = {
        {json{{"product", product}, {"day", today}, {"text", "   "}}, "Write something first."},
        // The day is read before the text.
        {json{{"product", product}, {"day", "2024-13-01"}}, "That is not a date."},
        {json{{"product", product}, {"day", "19.12.2026"}, {"text", "x"}}, "That is not a date."},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(fails("note.add", r.args).message, r.message) << r.args.dump();

    const auto entries = undo_count();
    auto mine = ok("note.add", json{{"product", product}, {"day", today}, {"text", " launch "}});
    EXPECT_EQ(undo_count(), entries);
    auto theirs = ok("note.add", json{{"product", product},
                                      {"keyword", table()[0]["keywordId"]},
                                      {"day", today},
                                      {"text", "found a trend"},
                                      {"by", "Claude"}});
    EXPECT_EQ(undo_entry(db::undo_list(*engine_->db).value().front().id).label, "Added a note");

    // A note about no keyword shows on the history of every keyword.
    auto query = table()[3]["queryId"];
    // Row 3 is "snore". The other note is tied to "sleep", so just the one about the whole product
    // shows up here.
    auto history = ok("keyword.history", json{{"query", query}, {"product", product}});
    ASSERT_EQ(history["markers"].size(), 1u);
    EXPECT_EQ(history["markers"][0]["text"], "launch");

    // Editing is more lenient than adding: a blank text is accepted and stored as empty, and an
    // unknown id answers null without an error. The date is still checked, so 30 February is
    // refused below and leaves the note as it was.
    EXPECT_TRUE(
        ok("note.edit", json{{"id", mine["id"]}, {"day", today}, {"text", "   "}}).is_null());
    EXPECT_TRUE(ok("note.edit", json{{"id", 999}, {"day", today}, {"text", "x"}}).is_null());
    EXPECT_EQ(
        fails("note.edit", json{{"id", mine["id"]}, {"day", "2023-02-30"}, {"text", "x"}}).message,
        "That is not a date.");
    history = ok("keyword.history", json{{"query", query}, {"product", product}});
    EXPECT_EQ(history["markers"][0]["text"], "");

    auto deleted = ok("note.delete", json{{"id", theirs["id"]}});
    EXPECT_EQ(undo_entry(deleted["undo"]).label, "Deleted a note");
    ASSERT_TRUE(db::apply_undo(*engine_->db, deleted["undo"]));
    // Row 0 is "sleep", whose history holds the product's note and its own. The restored note has
    // its old id and author again, so references to it stay valid.
    auto back = ok("keyword.history", json{{"query", table()[0]["queryId"]}, {"product", product}});
    ASSERT_EQ(back["markers"].size(), 2u);
    EXPECT_EQ(back["markers"][1]["id"], theirs["id"]);
    EXPECT_EQ(back["markers"][1]["by"], "Claude");

    // An unknown note still logs an (empty) entry.
    auto nothing = ok("note.delete", json{{"id", 999}});
    EXPECT_TRUE(nothing["undo"].is_number_integer());
}

}  // namespace
}  // namespace velmora::api
