/*
 * Runs the export and import operations through the API fixture and checks the CSV text, file
 * names, counts and errors they answer. Export tests put rows straight into the engine's database,
 * then split the answered text back into lines and compare them. Import tests send small CSV texts
 * to the preview and to the run, which have to agree on what is refused and on how many rows are
 * good. The clock and time zone are fixed, because the local day is part of the export file names.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/results/chart_writes.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

// The UTF-8 byte order mark, three bytes long. Every export read through lines() has to begin with
// it.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

class ExportOpsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // 23:30 UTC: already the next day in Berlin.
        clock.set_now_secs(1'800'055'800);
        // The name starts with an equals sign on purpose: the keyword table test expects it
        // unchanged in the file name but with an apostrophe before it inside a cell.
        product = ok("product.add",
                     json{{"kind", "idea"}, {"name", "=Sleep"}, {"countries", {"us", "de"}}})["id"]
                      .get<std::int64_t>();
    }
    // Writes to the database without going through the API, one row for each text in each country:
    // two texts in two countries make four rows. A failed assertion here ends only this helper,
    // not the test that called it.
    void track(std::vector<std::string> texts, std::vector<core::CountryCode> countries,
               core::Platform platform = core::Platform::iphone) {
        ASSERT_TRUE(db::track_keywords(*engine_->db, product, texts, countries, platform, "you"));
    }
    // Splits at CRLF without regard to quotes, so it suits cells that hold no line break. Every
    // line must end in CRLF, the last one included, since the loop moves on from the end it finds.
    static std::vector<std::string> lines(const json& answer) {
        std::string text = answer["text"];
        EXPECT_EQ(text.substr(0, 3), kBom);
        std::vector<std::string> out;
        // Starts after the three bytes of the mark, so that the first line compares equal to the
        // plain header.
        std::size_t at = 3;
        while (at < text.size()) {
            auto end = text.find("\r\n", at);
            out.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return out;
    }
    std::int64_t product = 0;
    // Set while the fixture is constructed, so it already holds when SetUp runs. Berlin is an hour
    // ahead of UTC in January, which turns 23:30 on the 15th into 00:30 on the 16th.
    velmora::testing::ScopedTimeZone tz{"Europe/Berlin"};
};

TEST_F(ExportOpsTest, KeywordTableByCountryPlatformAndIds) {
    track({"sleep", "rain"}, {"us", "de"});
    // Has to stay out of the export below, which names no platform and so gives the iPhone rows
    // only.
    track({"ipad only"}, {"us"}, core::Platform::ipad);
    auto all = ok("export.keywords", json{{"product", product}});
    EXPECT_EQ(all["name"], "=Sleep keywords 2027-01-16.csv") << "the local day";
    auto rows = lines(all);
    ASSERT_EQ(rows.size(), 5u) << "a header and four iPhone rows";
    EXPECT_EQ(rows[0].rfind("App,Keyword,Translation,Country", 0), 0u);
    // The apostrophe keeps a spreadsheet from reading the cell as a formula.
    EXPECT_EQ(rows[1].rfind("'=Sleep,", 0), 0u) << "cells pass the CSV cleaner: " << rows[1];
    // A header and the two German rows. An unknown country or an id that matches nothing is no
    // error in the next two calls: they answer the header alone. Only an unknown product is
    // refused.
    EXPECT_EQ(lines(ok("export.keywords", json{{"product", product}, {"country", "de"}})).size(),
              3u);
    EXPECT_EQ(lines(ok("export.keywords", json{{"product", product}, {"country", "zz"}})).size(),
              1u);
    EXPECT_EQ(
        lines(ok("export.keywords", json{{"product", product}, {"ids", json::array({-1})}})).size(),
        1u);
    EXPECT_EQ(fails("export.keywords", json{{"product", 9999}}).code, "NOT_FOUND");
}

TEST_F(ExportOpsTest, HistoryAndChart) {
    auto history = ok("export.history");
    EXPECT_EQ(history["name"], "Velmora history 2027-01-16.csv");
    EXPECT_EQ(lines(history),
              (std::vector<std::string>{"App,Keyword,Country,Store,Day,Rank,Results,Difficulty"}));
    // Unlike the keyword table, the history of an unknown product is an empty table, not
    // NOT_FOUND.
    EXPECT_EQ(lines(ok("export.history", json{{"product", 9999}})).size(), 1u);

    // Must come before store_chart below: the same arguments are refused while no chart is stored
    // and answered afterwards.
    EXPECT_EQ(
        fails("export.chart", json{{"country", "us"}, {"kind", "free"}, {"category", "6014"}}).code,
        "NOT_FOUND");
    core::AppInfo app;
    app.store = core::Store::ios;
    app.key = "123";
    // The comma makes the writer quote this cell; the developer, which has none, stays bare in the
    // expected row.
    app.name = "Top, App";
    app.developer = "Maker";
    std::vector<db::ChartRead> entries{{app, 77}};
    ASSERT_TRUE(db::store_chart(*engine_->db, "us", core::ChartKind::free, "6014", entries));
    auto chart =
        ok("export.chart", json{{"country", "us"}, {"kind", "free"}, {"category", "6014"}});
    EXPECT_EQ(chart["name"], "Top free us 6014.csv");
    auto rows = lines(chart);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], "1,\"Top, App\",Maker,123,77");
}

TEST_F(ExportOpsTest, ImportPreviewCountsWithoutChanging) {
    track({"sleep"}, {"us"});
    // Five rows after the header: sleep is tracked already, the first rain is good, the second
    // repeats it, one row has no keyword and zz is no store. That gives 1 good, 2 repeated and 2
    // bad.
    const std::string file = "keyword,country\nsleep,us\nrain,us\nrain,us\n,us\nnoise,zz\n";
    auto preview =
        ok("import.preview", json{{"product", product}, {"text", file}, {"country", "us"}});
    EXPECT_EQ(preview["rows"], 5);
    EXPECT_EQ(preview["good"], 1);
    EXPECT_EQ(preview["repeated"], 2) << "a repeat of the file and a tracked keyword";
    ASSERT_EQ(preview["bad"].size(), 2u);
    EXPECT_EQ(preview["header"], json::array({"keyword", "country"}));
    auto without = ok("import.preview", json{{"text", file}, {"country", "us"}});
    EXPECT_EQ(without["good"], 2) << "without a product nothing counts as tracked";

    EXPECT_EQ(fails("import.preview", json{{"text", ""}, {"country", "us"}}).message,
              "The file is empty.");
    std::string big = "keyword\n";
    // Counts from 0 up to and including 20,000, which makes 20,001 rows, one over the limit.
    for (int i = 0; i <= 20'000; ++i)
        big += "k" + std::to_string(i) + "\n";
    EXPECT_EQ(fails("import.preview", json{{"text", big}, {"country", "us"}}).message,
              "That is more than 20,000 rows. Split the file.");
    auto bad_columns = fails(
        "import.preview", json{{"text", file}, {"country", "us"}, {"columns", {{"keyword", -1}}}});
    EXPECT_EQ(bad_columns.detail.value_or("").rfind("columns: ", 0), 0u);
}

TEST_F(ExportOpsTest, ImportRunTracksTheGoodRowsAndAnnounces) {
    // Opens with the same mark the exports write. Sleep in us and rain in de are the good rows;
    // the repeat and the row without a keyword are passed over without failing the import, so two
    // are added.
    const std::string file = "\xEF\xBB\xBFkeyword,country\nsleep,us\nrain,de\nrain,de\n,us\n";
    const json columns{{"keyword", 0}, {"country", 1}};
    EXPECT_EQ(fails("import.run", json{{"product", product}, {"text", file}, {"country", "us"}})
                  .detail.value_or("")
                  .rfind("columns: ", 0),
              0u)
        << "columns are required";
    // Subscribed after the refused call and before the good one, so the list below holds the
    // events of one successful import.
    auto events = engine::subscribe_events(*engine_);
    auto added =
        ok("import.run",
           json{{"product", product}, {"text", file}, {"columns", columns}, {"country", "us"}});
    EXPECT_EQ(added, (json{{"added", 2}}));
    std::vector<std::string> types;
    for (auto event = events.try_receive(); event.value; event = events.try_receive())
        types.push_back((*event.value)["type"]);
    EXPECT_EQ(types, (std::vector<std::string>{"progress", "library"}))
        << "the new queries' searches, then the change";
    EXPECT_EQ(lines(ok("export.keywords", json{{"product", product}})).size(), 3u);
    EXPECT_EQ(ok("import.run", json{{"product", product},
                                    {"text", file},
                                    {"columns", columns},
                                    {"country", "us"}})["added"],
              0)
        << "everything was tracked already";
    EXPECT_EQ(
        fails("import.run",
              json{{"product", product}, {"text", ""}, {"columns", columns}, {"country", "us"}})
            .message,
        "The file is empty.");
}

TEST_F(ExportOpsTest, ThePreviewRefusesADefaultCountryAsTheImportDoes) {
    const json columns{{"keyword", 0}, {"country", 1}};
    // The preview gets no columns and finds them from the header, while the run is given them.
    // Both must still reach the same verdict.
    struct Case {
        std::string file;
        std::string country;
        std::optional<std::string> refusal;  // none: both answer
    };
    const std::vector<Case> cases = {
        {"keyword,country\nsleep,\n", "zz", "There is no store for “zz”."},
        {"keyword,country\nsleep,us\nrain,\n", "xx", "There is no store for “xx”."},
        // Every row names its own country: the default is never used.
        {"keyword,country\nsleep,us\nrain,de\n", "zz", std::nullopt},
        {"keyword,country\nsleep,\n", "DE", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.country);
        const json args{{"product", product}, {"text", c.file}, {"country", c.country}};
        json run_args = args;
        run_args["columns"] = columns;
        if (c.refusal) {
            const auto preview = fails("import.preview", args);
            const auto run = fails("import.run", run_args);
            // Compares the whole error, so a difference in any part of it fails, not only in the
            // code or the message.
            EXPECT_EQ(preview, run);
            EXPECT_EQ(preview.code, "VALIDATION_FAILED");
            EXPECT_EQ(preview.message, *c.refusal);
        } else {
            // The preview has to come first: once the run has tracked the rows, the preview would
            // count them as repeated and no longer as good.
            const auto good = ok("import.preview", args)["good"];
            EXPECT_EQ(ok("import.run", run_args)["added"], good);
        }
    }
}

TEST_F(ExportOpsTest, ColumnFaultsNameTheArgumentAndTheReason) {
    const std::string file = "keyword\nsleep\n";
    struct Case {
        json columns;
        std::string detail;
    };
    // Columns may come as an object of indexes or as an array of at most four. Each fault has to
    // be told in the same words by both operations, with the argument's name in front.
    const std::vector<Case> cases = {
        {json{{"keyword", -1}}, "columns: invalid value: integer `-1`, expected u64"},
        {json::array({0, 1, 2, 3, 4}),
         "columns: invalid length 5, expected an array of at most 4 columns"},
        {json("x"), "columns: invalid type: string \"x\", expected a columns object or array"},
        {json{{"note", {{"deep", json::array({1})}}}}, "columns: invalid type: map, expected u64"},
    };
    for (const auto& c : cases) {
        for (const char* op : {"import.preview", "import.run"}) {
            const auto error = fails(op, json{{"product", product},
                                              {"text", file},
                                              {"columns", c.columns},
                                              {"country", "us"}});
            EXPECT_EQ(error.detail, c.detail) << op << " " << c.columns.dump();
        }
    }
}

}  // namespace
}  // namespace velmora::api
