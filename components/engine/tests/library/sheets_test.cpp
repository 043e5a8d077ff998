/*
 * Fixes the exact text of the two CSV exports: the leading mark, the header, CRLF line ends,
 * quoting and number formats. Each sheet is compared whole, so a moved column or a changed format
 * fails as well.
 */
#include "velmora/engine/library/sheets.hpp"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

// The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding. It is expected
// even when there are no rows.
const std::string bom = "\xEF\xBB\xBF";
const std::string rivals_header =
    "App,Subtitle,Average,Ratings,New ratings in 30 days,Version,Updated,Categories\r\n";
const std::string chart_header = "Place,App,Developer,App ID,Ratings\r\n";

db::StoreApp app(std::string name, core::Store store = core::Store::ios) {
    db::StoreApp a;
    a.store = store;
    a.key = "123";
    a.name = std::move(name);
    a.developer = "Dev";
    return a;
}

db::StorePage page(core::AppInfo info) {
    db::StorePage p;
    p.country = "us";
    p.info = std::move(info);
    return p;
}

TEST(Sheets, EmptyInputGivesOnlyTheHeader) {
    EXPECT_EQ(write_rivals_csv({}), bom + rivals_header);
    EXPECT_EQ(write_chart_csv({}), bom + chart_header);
}

TEST(Sheets, CompetitorRows) {
    core::AppInfo full;
    full.subtitle = "Edit, crop";
    full.rating = 4.5;
    full.ratings = 1200;
    full.version = "2.1";
    full.updated = "Mar 3, 2026";
    full.categories = {{"6014", "Games"}, {"7012", "Puzzle"}};
    core::AppInfo play_info;
    play_info.rating = 4.0;
    play_info.subtitle = "from play";

    // The four sides cover an App Store page, no page at all, a Google Play page, and both.
    // Without a page only the name and the month's new ratings are filled.
    RivalSide mine{.app = app("=x"), .page = page(full), .ratings_month = -12};
    RivalSide bare{.app = app("Bare"), .ratings_month = 30};
    RivalSide play_only{.app = app("Play, only", core::Store::play), .play = page(play_info)};
    // The App Store page wins over the Google Play page.
    core::AppInfo ios_info;
    ios_info.rating = 3.333;
    RivalSide both{.app = app("Both"), .page = page(ios_info), .play = page(play_info)};

    // The last row leaves its subtitle empty although the Google Play page has one: a page is
    // chosen whole, not field by field. The name "=x" gets an apostrophe so that a spreadsheet
    // takes it as text, while the number -12 stays as it is.
    EXPECT_EQ(write_rivals_csv({mine, bare, play_only, both}),
              bom + rivals_header +
                  "'=x,\"Edit, crop\",4.50,1200,-12,2.1,\"Mar 3, 2026\",\"Games, Puzzle\"\r\n"
                  "Bare,,,,30,,,\r\n"
                  "\"Play, only\",from play,4.00,,,,,\r\n"
                  "Both,,3.33,,,,,\r\n");
}

TEST(Sheets, ChartRows) {
    std::vector<db::ChartEntry> entries = {
        {1, 5000, app("Games; more")},
        {2, std::nullopt, app("-12")},
    };
    // A name that is a plain negative number gets no apostrophe, and a semicolon is enough to
    // cause quoting. An unknown rating count leaves the last cell empty, so that row ends in a
    // comma.
    EXPECT_EQ(write_chart_csv(entries), bom + chart_header +
                                            "1,\"Games; more\",Dev,123,5000\r\n"
                                            "2,-12,Dev,123,\r\n");
}

}  // namespace
}  // namespace velmora::engine
