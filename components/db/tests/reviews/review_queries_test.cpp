/*
 * Checks how a review filter becomes SQL and what the review list, its figures and the topic
 * comparison answer from it. The first tests pin the generated text, sort orders and page limits
 * without a database. The fixture tests then use six small reviews of two apps whose results can
 * be worked out by hand. A larger generated set compares the list's figures with one plain
 * statement per figure, under two different amounts of tags. The last test turns rows of a
 * hand-written search into hits.
 */
#include "velmora/db/reviews/review_queries.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library/app_rows.hpp"
#include "results_fixture.hpp"
#include "reviews/review_sql.hpp"
#include "velmora/db/reviews/own_topics.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;
using Param = std::variant<std::int64_t, std::string>;

TEST(ReviewQueries, MatchQueryMakesPrefixStringsOfTheWords) {
    // Words are lower-cased and quoted, with a star for prefix matching. Full-text search reads
    // the space between them as AND, so a review has to contain them all.
    EXPECT_EQ(review_match_query("Crashes on login!"), R"("crashes"* "on"* "login"*)");
    EXPECT_EQ(review_match_query("  Ünïcode_ok  "), R"("ünïcode_ok"*)");
    EXPECT_EQ(review_match_query("\"quoted\" -dash"), R"("quoted"* "dash"*)");
    // Text without a single word gives an empty query. The conditions below then leave the search
    // out, as an empty MATCH would be a syntax error.
    EXPECT_EQ(review_match_query("?!. -- \""), "");
}

TEST(ReviewQueries, ConditionsBindEveryTextAndWriteOnlyIntegers) {
    struct Case {
        ReviewFilter filter;
        std::string sql;
        std::vector<Param> params;
    };
    // Sets a value for every kind of condition at once, which pins their order. The parameters
    // have to follow the order of the question marks, since they are bound by position.
    ReviewFilter all;
    all.country = core::CountryCode("us");
    all.stars = {1, 2};
    all.version = "2.0";
    all.lang = "en";
    all.topic = "ads";
    all.text = "Login fails";
    // The newest ten are chosen among the whole app's reviews, before the other conditions apply.
    // With stars 1 and 2 the result is the low ones among those ten, not the ten newest low ones.
    all.newest = 10;
    ReviewFilter five;
    // Choosing all five stars adds no condition, so reviews with stored stars outside 1 to 5 are
    // kept as well.
    five.stars = {1, 2, 3, 4, 5};
    ReviewFilter punct;
    punct.text = "!!";
    ReviewFilter negative;
    // SQLite takes a negative LIMIT as no limit, so the condition is still written but lets every
    // review of the app through.
    negative.newest = -1;
    const Case cases[] = {
        {ReviewFilter{}, "r.app_id=?", {Param{7}}},
        {all,
         "r.app_id=? AND r.country=? AND r.stars IN (1,2) AND r.version=? AND r.lang=? AND "
         "EXISTS (SELECT 1 FROM review_topics t WHERE t.review_id=r.id AND t.topic=?) AND r.id IN "
         "(SELECT rowid FROM review_text WHERE review_text MATCH ?) AND r.id IN (SELECT id FROM "
         "reviews WHERE app_id=7 ORDER BY at DESC LIMIT 10)",
         {Param{7}, Param{"us"}, Param{"2.0"}, Param{"en"}, Param{"ads"},
          Param{R"("login"* "fails"*)"}}},
        {five, "r.app_id=?", {Param{7}}},
        {punct, "r.app_id=?", {Param{7}}},
        {negative,
         "r.app_id=? AND r.id IN (SELECT id FROM reviews WHERE app_id=7 ORDER BY at DESC LIMIT -1)",
         {Param{7}}},
    };
    for (const auto& c : cases) {
        // The app id 7 shows up twice: bound as the first parameter and, when newest is set,
        // written as a number into the subquery.
        const auto got = review_conditions(c.filter, 7);
        EXPECT_EQ(got.sql, c.sql);
        EXPECT_EQ(got.params, c.params);
    }
}

TEST(ReviewQueries, SortsPageSizesAndSkips) {
    EXPECT_EQ(review_order(std::nullopt), "r.at DESC");
    // Sort names are compared exactly, and an unknown one such as "Highest" falls back to newest
    // first. Sorting by stars breaks ties by newest first.
    EXPECT_EQ(review_order("oldest"), "r.at");
    EXPECT_EQ(review_order("highest"), "r.stars DESC,r.at DESC");
    EXPECT_EQ(review_order("lowest"), "r.stars,r.at DESC");
    EXPECT_EQ(review_order("Highest"), "r.at DESC");
    // Zero and negative limits mean the default of 50, and larger ones are cut at 5000, so 10000
    // gives 5000.
    for (auto [limit, size] : {std::pair<std::int64_t, std::int64_t>{0, 50},
                               {-3, 50},
                               {1, 1},
                               {5000, 5000},
                               {10000, 5000}}) {
        EXPECT_EQ(review_page_size(limit), size) << limit;
    }
    // A negative offset becomes 0.
    EXPECT_EQ(review_page_skip(-5), 0);
    EXPECT_EQ(review_page_skip(7), 7);
}

class ReviewQueriesStore : public ::testing::Test {
  protected:
    void SetUp() override {
        app = t.add_app("ios", "1", "Notes");
        rival = t.add_app("ios", "2", "Rival");
        // Saved before the reviews so that they are tagged as they arrive. It is the first own
        // topic in a fresh database, which is why the cases below can write own:1.
        login = save_own_topic(*t, "Login", "login, love").value();
        // (key, stars, title, body, version, time)
        add(app, "us", "a", 1, "Crash", "Café crashes at login", "1.0", "2024-01-01T00:00:00Z");
        add(app, "us", "b", 5, "Great", "Love it", "2.0", "2024-01-03T00:00:00Z");
        add(app, "gb", "c", 2, "", "Too many adverts", std::nullopt, "2024-01-02T00:00:00Z");
        add(app, "us", "d", 4, "Good", "Works after login", "2.0", "2024-01-04T00:00:00Z");
        // This time cannot be read, so the review is stored at Unix time 0 and sorts as the
        // oldest.
        add(app, "us", "e", 1, "Crashing", "crashes on start", "2.0", "not a time");
        // Belongs to the other app. It matches some of the same words and topics and must not leak
        // into the lists of the first.
        add(rival, "us", "f", 1, "Bad", "adverts and crashes everywhere", "9",
            "2024-02-01T00:00:00Z");
    }

    void add(std::int64_t to, core::CountryCode country, std::string key, std::uint8_t stars,
             std::string title, std::string body, std::optional<std::string> version,
             std::string time) {
        // The values are given by position, so their order has to follow the fields of
        // StoreReview.
        StoreReview r{std::move(key),  stars, std::move(title), std::move(body), std::move(version),
                      std::move(time), 0};
        ASSERT_TRUE(store_reviews(*t, to, country, std::vector<StoreReview>{r}));
    }

    std::vector<std::string> titles(const ReviewFilter& filter) {
        auto page = list_reviews(*t, app, filter);
        EXPECT_TRUE(page) << db_error_debug(page.error());
        std::vector<std::string> out;
        for (const auto& row : page->rows) {
            // Review c has no title and shows as a dash in the expected lists.
            out.push_back(row.title.empty() ? "-" : row.title);
        }
        return out;
    }

    ResultsDb t;
    std::int64_t app = 0, rival = 0, login = 0;
};

TEST_F(ReviewQueriesStore, FiltersSortsAndPages) {
    using Titles = std::vector<std::string>;
    // Builds a filter inside the table of cases: the callback sets the fields it cares about and
    // the rest keep their defaults.
    auto f = [](auto fill) {
        ReviewFilter filter;
        fill(filter);
        return filter;
    };
    struct Case {
        ReviewFilter filter;
        Titles titles;
    };
    // By time the reviews run d, b, c, a, e, which gives the default order Good, Great, dash,
    // Crash, Crashing. The two reviews with one star show the tie rule: Crash is newer and comes
    // first under both star sorts.
    const Case cases[] = {
        {ReviewFilter{}, {"Good", "Great", "-", "Crash", "Crashing"}},
        {f([](auto& x) { x.sort = "oldest"; }), {"Crashing", "Crash", "-", "Great", "Good"}},
        {f([](auto& x) { x.sort = "highest"; }), {"Great", "Good", "-", "Crash", "Crashing"}},
        {f([](auto& x) { x.sort = "lowest"; }), {"Crash", "Crashing", "-", "Good", "Great"}},
        {f([](auto& x) { x.country = core::CountryCode("gb"); }), {"-"}},
        {f([](auto& x) {
             x.stars = {1, 2};
         }),
         {"-", "Crash", "Crashing"}},
        {f([](auto& x) { x.version = "2.0"; }), {"Good", "Great", "Crashing"}},
        {f([](auto& x) { x.topic = "crashes_and_bugs"; }), {"Crash", "Crashing"}},
        {f([](auto& x) { x.topic = "own:1"; }), {"Good", "Great", "Crash"}},
        {f([](auto& x) { x.topic = "ads"; }), {"-"}},
        // Prefix matching that ignores diacritics, every word required.
        {f([](auto& x) { x.text = "CAFE crash"; }), {"Crash"}},
        {f([](auto& x) { x.text = "log"; }), {"Good", "Crash"}},
        {f([](auto& x) { x.text = "?!"; }), {"Good", "Great", "-", "Crash", "Crashing"}},
        {f([](auto& x) { x.newest = 2; }), {"Good", "Great"}},
        {f([](auto& x) { x.newest = 0; }), {}},
        {f([](auto& x) { x.newest = -1; }), {"Good", "Great", "-", "Crash", "Crashing"}},
        {f([](auto& x) {
             // Skips Good and takes the next two.
             x.limit = 2;
             x.offset = 1;
         }),
         {"Great", "-"}},
        {f([](auto& x) {
             // Both values are out of range and fall back to 50 rows from the start.
             x.limit = -1;
             x.offset = -4;
         }),
         {"Good", "Great", "-", "Crash", "Crashing"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titles(c.filter), c.titles);
    }
}

TEST_F(ReviewQueriesStore, PageFiguresCoverEveryMatchingReview) {
    ReviewFilter filter;
    // One row on the page, while the figures still count all five reviews.
    filter.limit = 1;
    auto page = list_reviews(*t, app, filter).value();
    EXPECT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.total, 5);
    // The array runs from five stars down to one: one review with 5, one with 4, none with 3, one
    // with 2 and two with 1. That makes 13 stars over 5 reviews.
    EXPECT_EQ(page.stars, (std::array<std::int64_t, 5>{1, 1, 0, 1, 2}));
    ASSERT_TRUE(page.average);
    EXPECT_DOUBLE_EQ(*page.average, 13.0 / 5.0);
    // The review whose time did not read counts from Unix time 0.
    EXPECT_EQ(page.since, "1970-01-01");
    // Review c has no version and is left out here. Version 2.0 comes first because its newest
    // review, from 4 January, is newer than that of 1.0; its stars 5, 4 and 1 average 10/3.
    ASSERT_EQ(page.versions.size(), 2u);
    EXPECT_EQ(page.versions[0].version, "2.0");
    EXPECT_EQ(page.versions[0].count, 3);
    EXPECT_DOUBLE_EQ(page.versions[0].average, 10.0 / 3.0);
    EXPECT_EQ(page.versions[1].version, "1.0");
    // Largest count first. Login has the reviews a, b and d, the built-in crash topic a and e, and
    // ads only c.
    EXPECT_EQ(page.topics,
              (std::vector<TopicCount>{{fmt::format("own:{}", login), "Login", 3, true},
                                       {"crashes_and_bugs", "Crashes and bugs", 2, false},
                                       {"ads", "Ads", 1, false}}));

    // No review matches, so the average and the oldest day are absent instead of 0 or 1970.
    filter.country = core::CountryCode("fr");
    page = list_reviews(*t, app, filter).value();
    EXPECT_TRUE(page.rows.empty());
    EXPECT_EQ(page.total, 0);
    EXPECT_EQ(page.average, std::nullopt);
    EXPECT_EQ(page.since, std::nullopt);
    EXPECT_EQ(page.stars, (std::array<std::int64_t, 5>{}));
    EXPECT_TRUE(page.versions.empty() && page.topics.empty());
}

// A text filter's figures when a matching review holds a value of another type than the
// schema's (written by hand or by another tool): the list fails as the grouped statement reads
// it, naming the column, and once the value is mended answers as before.
TEST_F(ReviewQueriesStore, TextFiguresOverValuesOfOtherTypes) {
    ReviewFilter filter;
    filter.text = "login";
    // Reviews a and d contain "login". Their figures are the reference once the damage is undone.
    const auto before = list_reviews(*t, app, filter).value();
    ASSERT_EQ(before.total, 2);
    // One value of the wrong type for each of three columns: a blob as version, a fraction as
    // stars and a word as time.
    for (const char* odd : {"version=CAST('1.0' AS BLOB)", "stars=4.5", "at='soon'"}) {
        SCOPED_TRACE(odd);
        t.exec(fmt::format("UPDATE reviews SET {} WHERE key='a'", odd));
        auto page = list_reviews(*t, app, filter);
        ASSERT_FALSE(page);
        // The error has to say where the value was read, not merely that reading failed.
        EXPECT_NE(db_error_debug(page.error()).find("where"), std::string::npos)
            << db_error_debug(page.error());
        // Restores all three columns, so one statement mends each kind of damage before the next
        // round. 1704067200 is 2024-01-01 00:00 UTC, the time review a was stored with.
        t.exec("UPDATE reviews SET version='1.0',stars=1,at=1704067200 WHERE key='a'");
        page = list_reviews(*t, app, filter);
        ASSERT_TRUE(page) << db_error_debug(page.error());
        EXPECT_EQ(page->total, before.total);
        EXPECT_EQ(page->stars, before.stars);
        EXPECT_EQ(page->since, before.since);
        EXPECT_EQ(page->topics, before.topics);
        ASSERT_EQ(page->rows.size(), before.rows.size());
    }
}

// The page figures against the plain statements that define them, one statement per figure, over
// stars outside 1 to 5, reviews without a version, more than 12 versions with equal newest times,
// and text filters whose matches lie in other apps too.
TEST(ReviewQueriesFigures, EqualThePlainStatementsForEveryFilter) {
    ResultsDb t;
    const auto app = t.add_app("ios", "1", "Notes");
    const auto rival = t.add_app("ios", "2", "Rival");
    // Has to come before store_reviews so that arriving reviews with "sync" or "cloud" are tagged
    // own:1.
    ASSERT_TRUE(save_own_topic(*t, "Sync", "sync, cloud"));
    const char* words[] = {"crash", "login", "sync", "great", "slow", "cloud", "café"};
    std::vector<StoreReview> mine, theirs;
    // The fields repeat with different periods, so their values meet in many combinations. For i =
    // 1 the body is "login great words", the time 2 January, the version v1 and the stars 1.
    for (int i = 0; i < 90; ++i) {
        StoreReview r;
        r.key = fmt::format("k{}", i);
        r.title = i % 6 ? fmt::format("T{}", i % 4) : "";
        r.body = fmt::format("{} {} words", words[i % 7], words[(i * 3) % 7]);
        // Only nine dates occur, so many reviews and versions share a time and ties are common.
        // Every seventeenth review has an unreadable time.
        r.time = i % 17 == 0 ? "never" : fmt::format("2024-01-{:02}T10:00:00Z", 1 + i % 9);
        if (i % 5) {
            r.version = fmt::format("v{}", i % 16);
        }
        // Two thirds of the reviews, 60, go to the app and 30 to the rival, which keeps the same
        // words in both.
        r.stars = static_cast<std::uint8_t>(i % 8);  // 0 to 7
        (i % 3 ? mine : theirs).push_back(r);
    }
    // The first 40 are stored for us and the other 20 for gb, so that the country filter divides
    // the app's own reviews.
    ASSERT_TRUE(store_reviews(*t, app, "us", std::span<const StoreReview>(mine).first(40)));
    ASSERT_TRUE(store_reviews(*t, app, "gb", std::span<const StoreReview>(mine).subspan(40)));
    ASSERT_TRUE(store_reviews(*t, rival, "us", theirs));

    auto f = [](auto fill) {
        ReviewFilter filter;
        fill(filter);
        return filter;
    };
    const ReviewFilter filters[] = {
        ReviewFilter{},
        f([](auto& x) { x.text = "crash"; }),
        f([](auto& x) { x.text = "cafe LOGIN"; }),
        f([](auto& x) { x.text = "nothing"; }),
        f([](auto& x) { x.text = "cloud"; }),
        f([](auto& x) { x.country = core::CountryCode("gb"); }),
        f([](auto& x) {
            x.stars = {1, 2};
        }),
        f([](auto& x) { x.version = "v7"; }),
        f([](auto& x) { x.topic = "own:1"; }),
        f([](auto& x) { x.newest = 9; }),
        f([](auto& x) {
            x.text = "sync";
            x.country = core::CountryCode("us");
            // Stars outside 1 to 5 can be asked for by their stored value, although the figures
            // count them as 1 or 5.
            x.stars = {0, 6, 7};
            x.sort = "lowest";
        }),
        f([](auto& x) {
            x.text = "crash";
            x.sort = "oldest";
        }),
        f([](auto& x) {
            x.text = "great";
            x.sort = "highest";
        }),
        f([](auto& x) {
            x.text = "login";
            x.sort = "lowest";
        }),
        f([](auto& x) {
            x.text = "slow";
            // Combines a search with the newest 30 of the app, a sort and a page, so the figures
            // must respect the first two and ignore the paging.
            x.newest = 30;
            x.sort = "highest";
            x.limit = 4;
            x.offset = 2;
        }),
    };

    auto r = read_connection(*t);
    // Runs a plain statement with the parameters of the filter. As a lambda with explicit template
    // arguments it has to be called through template operator().
    auto run = [&]<class... Ts>(const ReviewConditions& c, const std::string& sql) {
        auto statement = r->prepare(sql);
        EXPECT_TRUE(statement) << sql;
        int index = 0;
        for (const auto& param : c.params) {
            // Parameters count from 1, and visit picks the bind for a number or a text.
            std::visit([&](const auto& v) { EXPECT_TRUE(statement->bind(++index, v)); }, param);
        }
        auto rows = statement->template all<Ts...>();
        EXPECT_TRUE(rows) << sql;
        return rows ? *rows : typename decltype(rows)::value_type{};
    };
    // Run once with many more tags than reviews of the app (the rival's reviews carry ten more
    // each), which the list counts by joining its matches with their tags, and once with only the
    // app's tags of its own topic, fewer than its reviews, which it counts by walking every tag.
    auto check = [&](const ReviewFilter& filter) {
        // The trace shows -2 for a filter without newest, because -1 is a value a filter may hold.
        SCOPED_TRACE(fmt::format("text {} country {} newest {}", filter.text.value_or("-"),
                                 filter.country ? filter.country->str() : "-",
                                 filter.newest.value_or(-2)));
        // The expected side takes its WHERE from review_conditions too. This test therefore
        // compares the figures for a given condition; whether the condition itself is right is
        // pinned by the test of its text.
        const auto c = review_conditions(filter, app);
        auto page = list_reviews(*t, app, filter);
        ASSERT_TRUE(page) << db_error_debug(page.error());

        const auto ids = run.template operator()<std::int64_t>(
            c, fmt::format("SELECT r.id FROM reviews r WHERE {} ORDER BY {} LIMIT {} OFFSET {}",
                           c.sql, review_order(filter.sort), review_page_size(filter.limit),
                           review_page_skip(filter.offset)));
        std::vector<std::int64_t> got_ids;
        for (const auto& row : page->rows) {
            got_ids.push_back(row.id);
        }
        // Compares the order as well, including that of reviews with equal times, so the list has
        // to break ties as the plain statement does.
        EXPECT_EQ(got_ids, ids);

        std::array<std::int64_t, 5> stars{};
        for (auto [s, n] : run.template operator()<std::int64_t, std::int64_t>(
                 c, fmt::format("SELECT r.stars,count(*) FROM reviews r WHERE {} GROUP BY 1",
                                c.sql))) {
            // Turns stars into the array position, five first. 7 is clamped to 5 and lands at 0; 0
            // is clamped to 1 and lands at 4. Different stored values can share a position, hence
            // the addition.
            stars[static_cast<std::size_t>(5 - std::clamp<std::int64_t>(s, 1, 5))] += n;
        }
        EXPECT_EQ(page->stars, stars);
        const auto total = stars[0] + stars[1] + stars[2] + stars[3] + stars[4];
        EXPECT_EQ(page->total, total);
        if (total > 0) {
            // The average comes from the clamped counts, not from the stored stars. The comparison
            // is exact, so the list has to divide the same two whole numbers.
            const auto sum = 5 * stars[0] + 4 * stars[1] + 3 * stars[2] + 2 * stars[3] + stars[4];
            EXPECT_EQ(page->average, static_cast<double>(sum) / static_cast<double>(total));
        } else {
            EXPECT_EQ(page->average, std::nullopt);
        }

        const auto oldest = run.template operator()<std::optional<std::int64_t>>(
            c, fmt::format("SELECT min(r.at) FROM reviews r WHERE {}", c.sql));
        // An aggregate without GROUP BY gives one row even when nothing matches. Its minimum is
        // then NULL, which has to become an absent day.
        ASSERT_EQ(oldest.size(), 1u);
        EXPECT_EQ(page->since,
                  oldest[0].transform([](std::int64_t at) { return day_text(day_of(at)); }));

        // Unlike the overall average, a version's average uses the stored stars unclamped, so a 7
        // counts as 7. At most twelve versions are kept, those with the newest reviews.
        const auto versions = run.template operator()<std::string, std::int64_t, double>(
            c, fmt::format("SELECT r.version,count(*),avg(r.stars) FROM reviews r WHERE {} AND "
                           "r.version IS NOT NULL GROUP BY 1 ORDER BY max(r.at) DESC LIMIT 12",
                           c.sql));
        ASSERT_EQ(page->versions.size(), versions.size());
        for (std::size_t i = 0; i < versions.size(); ++i) {
            const auto& [version, count, average] = versions[i];
            EXPECT_EQ(page->versions[i].version, version) << i;
            EXPECT_EQ(page->versions[i].count, count) << i;
            EXPECT_EQ(page->versions[i].average, average) << i;
        }

        // Counts a review once under each of its topics, so the sum may exceed the number of
        // reviews. The order is compared too.
        const auto topics = run.template operator()<std::string, std::int64_t>(
            c, fmt::format("SELECT t.topic,count(*) FROM reviews r JOIN review_topics t ON "
                           "t.review_id=r.id WHERE {} GROUP BY 1 ORDER BY 2 DESC",
                           c.sql));
        std::vector<std::tuple<std::string, std::int64_t>> got_topics;
        for (const auto& topic : page->topics) {
            got_topics.emplace_back(topic.id, topic.count);
        }
        EXPECT_EQ(got_topics, topics);
    };
    const auto mine_stored = static_cast<std::int64_t>(mine.size());
    // Gives each of the rival's 30 reviews ten extra tags, more1 to more10. These 300 alone exceed
    // four times the app's 60 reviews, which the next check confirms.
    t.exec(
        fmt::format("WITH n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10) INSERT "
                    "INTO review_topics SELECT r.id,'more'||n.i FROM reviews r,n WHERE "
                    "r.app_id={}",
                    rival));
    EXPECT_GT(t.one<std::int64_t>("SELECT count(*) FROM review_topics"), 4 * mine_stored);
    for (const auto& filter : filters) {
        check(filter);
    }
    // Leaves just the app's own:1 tags. A review carries that tag at most once and some have
    // neither word, so fewer tags than the app's 60 reviews remain.
    t.exec(
        fmt::format("DELETE FROM review_topics WHERE topic<>'own:1' OR review_id IN (SELECT id "
                    "FROM reviews WHERE app_id={})",
                    rival));
    EXPECT_LT(t.one<std::int64_t>("SELECT count(*) FROM review_topics"), mine_stored);
    for (const auto& filter : filters) {
        check(filter);
    }
    // The data holds what the cases are about.
    EXPECT_EQ(list_reviews(*t, app, ReviewFilter{}).value().versions.size(), 12u);
}

TEST_F(ReviewQueriesStore, TopicCountsSideBySide) {
    ReviewFilter filter;
    // Limits the topic counts to low reviews. The number of reviews read stays at five, of which
    // a, c and e are low.
    filter.stars = {1, 2};
    filter.topic = "widgets";  // plays no part in the counts
    const std::vector<std::int64_t> apps = {app, rival};
    auto counts = review_topic_counts(*t, apps, filter).value();
    EXPECT_EQ(counts.lang, "en");
    EXPECT_TRUE(counts.has_topics);
    ASSERT_EQ(counts.apps.size(), 2u);
    EXPECT_EQ(counts.apps[0].app.name, "Notes");
    EXPECT_EQ(counts.apps[0].read, 5);
    EXPECT_EQ(counts.apps[0].low, 3);
    EXPECT_EQ(counts.apps[1].read, 1);
    EXPECT_EQ(counts.apps[1].low, 1);
    // Totals over both apps, largest first, ties in catalogue order.
    ASSERT_GE(counts.topics.size(), 3u);
    // Two low crash reviews of the first app, a and e, plus the rival's f make 3. Login falls to
    // 1, since b and d have too many stars.
    EXPECT_EQ(counts.topics[0], (TopicCount{"crashes_and_bugs", "Crashes and bugs", 3, false}));
    EXPECT_EQ(counts.topics[1], (TopicCount{"ads", "Ads", 2, false}));
    EXPECT_EQ(counts.topics[2], (TopicCount{fmt::format("own:{}", login), "Login", 1, true}));
    // Topics without a match stay in the list with 0, following the catalogue among themselves.
    EXPECT_EQ(counts.topics[3].id, "price_and_subscription");
    EXPECT_EQ(counts.topics[3].count, 0);
    // An app's counts stand in the order of counts.topics, not of the catalogue, so position 0 is
    // the crash topic for both apps.
    EXPECT_EQ(std::vector(counts.apps[0].counts.begin(), counts.apps[0].counts.begin() + 4),
              (std::vector<std::int64_t>{2, 1, 1, 0}));
    EXPECT_EQ(std::vector(counts.apps[1].counts.begin(), counts.apps[1].counts.begin() + 4),
              (std::vector<std::int64_t>{1, 1, 0, 0}));
    EXPECT_EQ(counts.topics.size(), counts.apps[0].counts.size());

    // Without a language the answer above was "en". For "de" there are no topics to count, yet the
    // whole catalogue comes back in its own order with zeros, even for an empty list of apps.
    ReviewFilter de;
    de.lang = "de";
    counts = review_topic_counts(*t, std::vector<std::int64_t>{}, de).value();
    EXPECT_EQ(counts.lang, "de");
    EXPECT_FALSE(counts.has_topics);
    EXPECT_TRUE(counts.apps.empty());
    auto r = read_connection(*t);
    auto catalog = topic_catalog(*r).value();
    ASSERT_EQ(counts.topics.size(), catalog.size());
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        EXPECT_EQ(counts.topics[i].id, catalog[i].id);
        EXPECT_EQ(counts.topics[i].count, 0);
    }
    EXPECT_EQ(catalog.front().name, "Price and subscription");
    // Own topics follow the built-in ones in the catalogue.
    EXPECT_EQ(catalog.back(), (CatalogTopic{fmt::format("own:{}", login), "Login"}));

    // One unknown app fails the whole request; there is no partial answer for the app that exists.
    const std::vector<std::int64_t> missing = {app, 9999};
    EXPECT_EQ(review_topic_counts(*t, missing, ReviewFilter{}).error().kind,
              DbErrorKind::not_found);
}

TEST_F(ReviewQueriesStore, GlobalSearchRowsBecomeReviewHits) {
    // Only the first app gets a product. The search joins through products, so this decides which
    // reviews can become hits.
    const auto product = t.add_product("Notes", app);
    auto r = read_connection(*t);
    // The snippet comes from column 1 of the index, counted from 0, which is the body here. It is
    // at most 14 tokens long, so a body of three words appears whole and without the ellipsis.
    auto rows = r->prepare(fmt::format(
        "SELECT r.id,r.title,snippet(review_text,1,'','','…',14),r.country,p.id,r.stars,{} FROM "
        "review_text x JOIN reviews r ON r.id=x.rowid JOIN apps a ON a.id=r.app_id JOIN products "
        "p ON p.ios_app=r.app_id OR p.play_app=r.app_id WHERE review_text MATCH ?1 ORDER BY r.at "
        "DESC LIMIT ?2",
        app_column_list));
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->bind_all(review_match_query("adverts"), 10));
    // The statement has to stand on a row before read_review_hit can read one. The first is review
    // c, whose body contains "adverts".
    ASSERT_TRUE(rows->step().value());
    auto hit = read_review_hit(*rows).value();
    EXPECT_EQ(hit.kind, "review");
    EXPECT_EQ(hit.title, "Too many adverts");  // an empty title shows the snippet
    EXPECT_EQ(hit.detail, "Too many adverts");
    EXPECT_EQ(hit.product_id, product);
    EXPECT_EQ(hit.country, "gb");
    ASSERT_TRUE(hit.app);
    EXPECT_EQ(hit.app->id, app);
    EXPECT_FALSE(rows->step().value());  // the rival's review belongs to no product
}

}  // namespace
}  // namespace velmora::db
