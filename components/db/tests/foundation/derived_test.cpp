/*
 * Checks that the derived tables stay equal to what a fresh computation from the base rows gives.
 * A parameterised fixture drives seeded random writes into a test database, through storage calls
 * and raw SQL. Its two tests compare either the tables themselves after each step, or the readers'
 * answers with and without the kept rows. The remaining tests use fixed data: opening a file whose
 * tables are absent or outdated, days dated after today, and odd stored list texts. Steps share
 * the fixture's clock, product list and undo list, so each one depends on those before it.
 */
#include "velmora/db/foundation/derived.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "results_fixture.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/foundation/schema.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/keywords/keyword_table.hpp"
#include "velmora/db/keywords/tags.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/competitors.hpp"
#include "velmora/db/library/keyword_moves.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/db/results/thin_result_lists.hpp"
#include "velmora/db/reviews/own_topics.hpp"
#include "velmora/db/reviews/review_queries.hpp"
#include "velmora/db/reviews/reviews.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;

// Every row of a statement, each as its columns' texts joined by "|" (NULL as "∅").
std::vector<std::string> rows_of(Connection& conn, const std::string& sql) {
    std::vector<std::string> out;
    auto st = conn.prepare(sql);
    // The ASSERT macros need a function returning void, so this helper records the failure with
    // EXPECT and then returns by hand. The caller gets an empty list, which can equal another
    // empty list, so the recorded failure is what counts.
    EXPECT_TRUE(st) << sql << ": " << db_error_debug(st.error());
    if (!st)
        return out;
    sqlite3_stmt* h = st->handle();
    for (;;) {
        auto more = st->step();
        EXPECT_TRUE(more) << sql;
        // Ends the loop both on an error, already recorded above, and on the normal end of the
        // rows. After an error the rows read so far are still returned.
        if (!more || !*more)
            break;
        std::string row;
        for (int c = 0; c < sqlite3_column_count(h); ++c) {
            if (c)
                row += '|';
            // SQLite gives a null pointer for NULL and a pointer to an empty text for ''. Both
            // must stay apart in the row, or a kept '' would match a recomputed NULL. The text is
            // valid only until the next step, so it is copied at once.
            const auto* text = sqlite3_column_text(h, c);
            row += text ? reinterpret_cast<const char*>(text) : "∅";
        }
        out.push_back(std::move(row));
    }
    return out;
}

// Each derived table against its recomputation from the base tables.
void expect_exact(ResultsDb& t, std::string_view after) {
    // One read connection serves both sides of each comparison, and it is opened afresh on each
    // call, after the write under test has finished.
    auto reader = read_connection(*t);
    for (const auto table : derived_tables()) {
        // The comparison is by position, in rows and in columns. The kept rows are therefore
        // sorted by the table's key, and the recomputing statement has to give the same column and
        // row order.
        EXPECT_EQ(rows_of(*reader,
                          fmt::format("SELECT * FROM {} ORDER BY {}", table, derived_key(table))),
                  rows_of(*reader, derived_recompute_sql(table)))
            << table << " after " << after;
    }
}

core::AppInfo ios_app(std::string key) {
    core::AppInfo info;
    info.key = std::move(key);
    // Reads info.key and not the parameter, which was moved from on the line before.
    info.name = "App " + info.key;
    info.developer = "Dev";
    return info;
}

// Random sequences of writes through the storage calls (and a few bare statements, as another
// program writing the file would make them); after every step each derived table must equal
// what the base tables give.
class DerivedTablesTest : public ::testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        // Noon of day 20000 since the epoch: 20000 * 86400 seconds plus 12 hours. Steps move the
        // clock by whole days, so it stays at noon, and a time up to an hour earlier falls on the
        // same day.
        t.clock.set_now_secs(20000 * 86400 + 43200);
        for (int i = 1; i <= 6; ++i)
            t.add_app("ios", std::to_string(1000 + i), fmt::format("App {}", i));
        for (int i = 1; i <= 3; ++i) {
            // Products 1 and 2 are apps linked to the apps with ids 1 and 2, and product 3 is an
            // idea without an app. This relies on the apps above getting ids 1 to 6 in order of
            // insertion. Apps 3 to 6 start unlinked, free for the linking and rival steps.
            NewProduct p;
            p.kind = i == 3 ? "idea" : "app";
            p.name = fmt::format("Product {}", i);
            if (i < 3)
                p.ios = i;
            p.countries = {"us"};
            auto id = add_product(*t, p);
            ASSERT_TRUE(id) << db_error_debug(id.error());
            products.push_back(*id);
        }
    }

    template <class T>
    T pick(const std::vector<T>& from) {
        // The list must not be empty: size() - 1 would wrap round to the largest size_t and the
        // index would run past the end. Callers that pick from query results check for that first.
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    }
    // Gives 0 to n - 1, so roll(2) is a coin toss and 1 + roll(6) is one of the app ids 1 to 6. n
    // must be at least 1.
    int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    std::vector<std::int64_t> ids(std::string_view sql) { return t.all<std::int64_t>(sql); }

    // One random step; answers what it did.
    std::string step() {
        // Five words only, so that steps soon meet keywords that exist already and the storage
        // calls have to deal with repeats as well as new rows.
        static const std::vector<std::string> words{"sleep", "focus", "rain", "noise", "yoga"};
        // Each of the 14 values is equally likely. Three of them (3, 4 and 5) store an answer, so
        // answers come up more often than any other step, and 13 falls to the default case. A new
        // case needs a larger number here.
        const int what = roll(14);
        switch (what) {
            case 0: {
                std::vector<std::string> texts{pick(words)};
                if (roll(2))
                    texts.push_back(pick(words) + " app");
                const std::vector<core::CountryCode> in{roll(2) ? core::CountryCode("us")
                                                                : core::CountryCode("gb")};
                // Casts 0, 1 or 2 straight to the enum, so this depends on the platforms having
                // those values.
                const auto platform = static_cast<core::Platform>(roll(3));
                auto done = track_keywords(*t, pick(products), texts, in, platform, "you");
                EXPECT_TRUE(done) << db_error_debug(done.error());
                return "tracking";
            }
            case 1: {
                const auto tracked = ids("SELECT id FROM tracked");
                // Nothing is tracked at the start or after enough removals, and pick() cannot take
                // an empty list. The step then counts as done without a write.
                if (tracked.empty())
                    return "nothing to untrack";
                const std::vector<std::int64_t> gone{pick(tracked)};
                auto undo = untrack_keywords(*t, gone, "you");
                EXPECT_TRUE(undo);
                if (undo)
                    undo_ids.push_back(*undo);
                return "untracking";
            }
            case 2: {
                if (undo_ids.empty())
                    return "nothing to undo";
                const auto id = undo_ids.back();
                // Taken off the list before it is applied, so an entry that refuses is not tried
                // again by a later step.
                undo_ids.pop_back();
                (void)apply_undo(*t, id);  // an entry may refuse; the tables must stay exact
                return "undo";
            }
            case 3:
            case 4:
            case 5: {
                const auto queries = ids("SELECT id FROM queries");
                if (queries.empty())
                    return "nothing to answer";
                SearchAnswer answer;
                // Up to 3599 seconds before noon, so the answer lands on today's date but not
                // always later than the answer stored before it. Answers that arrive out of order
                // on one day are thus covered too.
                answer.at = t.clock.now_secs() - roll(3600);
                std::vector<int> order{1, 2, 3, 4, 5, 6};
                std::shuffle(order.begin(), order.end(), random);
                // Keeps the first 0 to 6 apps of the shuffled order. An empty answer is a case of
                // its own: the query was checked but nothing was found. With fewer than 6, some
                // apps are missing from the list, and the shuffle gives the others changing
                // places.
                order.resize(static_cast<std::size_t>(roll(7)));
                for (const int i : order)
                    answer.apps.push_back(ios_app(std::to_string(1000 + i)));
                auto stored = store_search_answer(*t, pick(queries), answer);
                EXPECT_TRUE(stored) << db_error_debug(stored.error());
                return "an answer";
            }
            case 6: {
                // Now and then long enough for kept result list runs to fall out of their span.
                const int days = roll(12) == 0 ? 60 : (roll(3) == 0 ? 2 + roll(5) : 1);
                // The roll above gives 60 days once in 12 times. Otherwise it gives 2 to 6 days
                // one time in three and a single day for the rest, so both runs of neighbouring
                // days and short gaps come about.
                t.clock.advance(std::chrono::hours(24 * days));
                return "days passing";
            }
            case 7: {
                auto linked = link_product_app(*t, pick(products), 1 + roll(6));
                (void)linked;  // an app already taken is refused
                return "a linked app";
            }
            case 8: {
                auto rival = add_rival(*t, pick(products), 1 + roll(6), "you");
                (void)rival;  // may be refused; the tables must stay exact either way
                return "a rival";
            }
            case 9: {
                std::vector<StoreReview> batch;
                // Mostly five stars and one version, so groups hold several reviews.
                for (int i = 0, n = 1 + roll(8); i < n; ++i) {
                    StoreReview r;
                    // Only 80 keys exist, so a later batch often brings a review that is stored
                    // already, and one batch can hold the same key twice. The figures must then
                    // follow a changed review and not count it again.
                    r.key = fmt::format("r{}", roll(80));
                    r.stars = static_cast<std::uint8_t>(roll(3) ? 5 : 1 + roll(5));
                    r.title = pick(words);
                    // One ending speaks of a crash, the other praises and mentions ads, so the
                    // bodies give topic matching different words to find.
                    r.body = pick(words) + (roll(2) ? " crashes on login" : " love it, no ads");
                    // One review in four keeps the version field as StoreReview sets it. Of the
                    // others, three in four carry 1.0 and the rest 2.0.
                    if (roll(4))
                        r.version = roll(4) ? "1.0" : "2.0";
                    // The month runs from 01 to 09 and the day from 10 to 19, so each date exists
                    // in the calendar, for example 2024-03-17T10:00:00Z.
                    r.time = fmt::format("2024-0{}-1{}T10:00:00Z", 1 + roll(9), roll(10));
                    batch.push_back(std::move(r));
                }
                auto stored = store_reviews(
                    *t, 1 + roll(2), roll(2) ? core::CountryCode("us") : core::CountryCode("gb"),
                    batch);
                EXPECT_TRUE(stored) << db_error_debug(stored.error());
                return "reviews";
            }
            case 10: {
                if (roll(3) == 0) {
                    const auto topics = ids("SELECT id FROM own_topics");
                    if (!topics.empty()) {
                        EXPECT_TRUE(delete_own_topic(*t, pick(topics)));
                    }
                    return "an own topic deleted";
                }
                // There are only two names to save under, so a save often meets a topic of the
                // same name, and the reviews stored by then have to be matched against the new
                // words.
                EXPECT_TRUE(save_own_topic(*t, roll(2) ? "Ads" : "Words", pick(words) + ",ads"));
                return "an own topic saved";
            }
            case 11: {
                if (products.size() < 2)
                    return "no product to delete";
                // A copy, not a reference into the list: std::erase below compares against it
                // while it moves the elements.
                const auto gone = pick(products);
                auto undo = delete_product(*t, gone);
                EXPECT_TRUE(undo);
                if (undo)
                    undo_ids.push_back(*undo);
                std::erase(products, gone);
                // A new product takes the place of the deleted one, so the list keeps its length
                // and never runs empty. The replacement has no app. Undoing the deletion later
                // does not put the old id back into the list.
                NewProduct p;
                p.kind = "unreleased";
                p.name = fmt::format("New {}", roll(1000));
                auto id = add_product(*t, p);
                EXPECT_TRUE(id);
                if (id)
                    products.push_back(*id);
                return "a product deleted";
            }
            case 12: {
                // Thins with the clock's present time, so how much falls out depends on the days
                // that earlier steps let pass.
                EXPECT_TRUE(thin_result_lists(*t, t.clock.now_secs()));
                auto tag = add_tag(*t, pick(products), pick(words));
                (void)tag;  // may be refused; the tables must stay exact either way
                return "thinning and tags";
            }
            // The statements go past the storage calls, so the kept tables have to follow from the
            // change to the rows alone. The NOT EXISTS and OR IGNORE parts avoid clashes with rows
            // already there, and an OFFSET past the last row makes the statement do nothing. For
            // the day change on latest, {0} = 0 writes NULL, 1 gives day-1+1 and so the same day,
            // 2 gives the day before and 3 two days before.
            default: {
                // Another writer's bare statements, on rows picked by their place ({0}) and with
                // a value ({1}) from the test's own random numbers.
                static const std::vector<std::string> statements{
                    "DELETE FROM reviews WHERE id IN (SELECT id FROM reviews ORDER BY id LIMIT 1 "
                    "OFFSET {0})",
                    "UPDATE reviews SET stars={1},version=CASE WHEN {1}%2 THEN NULL ELSE '3.0' END "
                    "WHERE id IN (SELECT id FROM reviews ORDER BY id LIMIT 2 OFFSET {0})",
                    "UPDATE reviews SET at=at+86400*{1},country='gb' WHERE id IN (SELECT id FROM "
                    "reviews ORDER BY id LIMIT 1 OFFSET {0})",
                    "DELETE FROM review_topics WHERE (review_id,topic) IN (SELECT review_id,topic "
                    "FROM review_topics ORDER BY 1,2 LIMIT 1 OFFSET {0})",
                    "UPDATE review_topics SET topic='crashes_and_bugs' WHERE (review_id,topic) IN "
                    "(SELECT review_id,topic FROM review_topics ORDER BY 1,2 LIMIT 1 OFFSET {0}) "
                    "AND NOT EXISTS (SELECT 1 FROM review_topics x WHERE "
                    "x.review_id=review_topics.review_id AND x.topic='crashes_and_bugs')",
                    "DELETE FROM checks WHERE day IN (SELECT day FROM checks ORDER BY day LIMIT 1 "
                    "OFFSET {0})",
                    "UPDATE ranks SET rank=rank+{1} WHERE day=(SELECT max(day) FROM ranks)",
                    "UPDATE ranks SET day=day-1 WHERE day=(SELECT min(day) FROM ranks)",
                    "UPDATE checks SET total=total+{1}",
                    "UPDATE OR IGNORE checks SET day=day-{1} WHERE day=(SELECT max(day) FROM "
                    "checks) AND query_id=(SELECT min(query_id) FROM checks)",
                    "INSERT OR REPLACE INTO reach SELECT q.country,k.norm,20000+{0},{1},{0} FROM "
                    "queries q JOIN keywords k ON k.id=q.keyword_id ORDER BY q.id LIMIT 2 OFFSET "
                    "{0}",
                    "DELETE FROM reach WHERE day=(SELECT max(day) FROM reach)",
                    "UPDATE latest SET top=CASE {0} WHEN 0 THEN '[[1,2]]' WHEN 1 THEN 'not json' "
                    "WHEN 2 THEN '[]' ELSE '[[2,null,4.5],[1,3,null]]' END WHERE query_id=(SELECT "
                    "query_id FROM latest ORDER BY query_id LIMIT 1 OFFSET {1})",
                    "UPDATE latest SET day=CASE {0} WHEN 0 THEN NULL ELSE day-{0}+1 END WHERE "
                    "query_id=(SELECT query_id FROM latest ORDER BY query_id LIMIT 1 OFFSET {1})",
                    "UPDATE keywords SET norm=norm||' x' WHERE id=(SELECT id FROM keywords ORDER "
                    "BY id LIMIT 1 OFFSET {0}) AND NOT EXISTS (SELECT 1 FROM keywords WHERE "
                    "norm LIKE '% x')",
                    "INSERT OR REPLACE INTO tracked (product_id,query_id,added_at) SELECT "
                    "product_id,query_id,5 FROM tracked ORDER BY id LIMIT 1 OFFSET {0}",
                    "INSERT OR REPLACE INTO reviews SELECT * FROM reviews ORDER BY id LIMIT 1 "
                    "OFFSET {0}",
                    // A writer without recursive triggers: the replaced row fires no trigger.
                    "PRAGMA recursive_triggers=0; INSERT OR REPLACE INTO tracked "
                    "(product_id,query_id,added_at) SELECT product_id,query_id,6 FROM tracked "
                    "ORDER BY id LIMIT 1 OFFSET {0}; PRAGMA recursive_triggers=1",
                    "UPDATE products SET ios_app=NULL WHERE id=(SELECT id FROM products ORDER BY "
                    "id LIMIT 1 OFFSET {0})",
                    "UPDATE tracked SET product_id=(SELECT max(id) FROM products) WHERE id=(SELECT "
                    "id FROM tracked ORDER BY id LIMIT 1 OFFSET {0}) AND NOT EXISTS (SELECT 1 FROM "
                    "tracked x WHERE x.product_id=(SELECT max(id) FROM products) AND "
                    "x.query_id=tracked.query_id)",
                    // Stored result lists changed, moved, taken away and put back before others,
                    // and the store keys their places are found by.
                    "DELETE FROM result_lists WHERE (query_id,at) IN (SELECT query_id,at FROM "
                    "result_lists ORDER BY at DESC LIMIT 1 OFFSET {0})",
                    "UPDATE result_lists SET apps=CASE {1}%2 WHEN 0 THEN x'' ELSE (SELECT apps "
                    "FROM "
                    "result_lists ORDER BY length(apps) DESC LIMIT 1) END WHERE (query_id,at) IN "
                    "(SELECT query_id,at FROM result_lists ORDER BY at DESC LIMIT 1 OFFSET {0})",
                    "UPDATE result_lists SET at=at-{1}*40000,total=total+{1} WHERE (query_id,at) "
                    "IN (SELECT query_id,at FROM result_lists ORDER BY at DESC LIMIT 1 OFFSET {0}) "
                    "AND NOT EXISTS (SELECT 1 FROM result_lists x WHERE "
                    "x.query_id=result_lists.query_id AND x.at=result_lists.at-{1}*40000)",
                    "INSERT OR REPLACE INTO result_lists SELECT query_id,at-{1}*50000,source,"
                    "total+1,apps FROM result_lists ORDER BY length(apps) DESC,at DESC LIMIT 1 "
                    "OFFSET {0}",
                    "UPDATE apps SET key=CASE WHEN key GLOB '+*' THEN substr(key,2) ELSE '+'||key "
                    "END WHERE id=(SELECT ios_app FROM products WHERE ios_app IS NOT NULL ORDER BY "
                    "id LIMIT 1 OFFSET {0})",
                };
                // {0} becomes 0 to 3 and {1} becomes 1 to 5, never 0, so an added or subtracted
                // {1} does change the value. The text is picked at run time, hence fmt::runtime. A
                // brace in a statement that is not a placeholder would have to be doubled.
                const auto sql = fmt::format(fmt::runtime(pick(statements)), roll(4), 1 + roll(5));
                t.exec(sql);
                // The finished statement serves as the step's name, so a failed comparison prints
                // the exact SQL that came before it.
                return sql;
            }
        }
    }

    // One random step of the queue, with its own random numbers (the steps above keep theirs):
    // jobs queued (some of them again), claimed, put back and finished through the storage
    // calls, or another writer's bare statement on them.
    std::string job_step() {
        // Hides the choice of generator: a call to roll() in this function would shift the
        // sequence that step() draws from.
        const auto roll_job = [this](int n) {
            return std::uniform_int_distribution<int>(0, n - 1)(job_random);
        };
        // One time in three a bare statement runs in place of the storage calls. Such a statement
        // can change a job's kind or source, delete it or replace it with itself.
        if (roll_job(3) == 0) {
            static const std::vector<std::string> statements{
                "UPDATE jobs SET kind=CASE kind WHEN 'search' THEN 'page' ELSE 'search' END "
                "WHERE id IN (SELECT id FROM jobs ORDER BY id LIMIT 1 OFFSET {0})",
                "UPDATE jobs SET source='apple-page' WHERE id IN (SELECT id FROM jobs ORDER BY id "
                "LIMIT 2 OFFSET {0})",
                "DELETE FROM jobs WHERE id IN (SELECT id FROM jobs ORDER BY id LIMIT 1 OFFSET {0})",
                "INSERT OR REPLACE INTO jobs SELECT * FROM jobs ORDER BY id LIMIT 1 OFFSET {0}",
            };
            const auto sql = fmt::format(fmt::runtime(statements[static_cast<std::size_t>(
                                             roll_job(static_cast<int>(statements.size())))]),
                                         roll_job(4));
            t.exec(sql);
            return sql;
        }
        std::vector<NewJob> jobs;
        // Counts down from 0 to 3 inclusive, so 1 to 4 jobs are queued and the list is not empty.
        for (int i = roll_job(4); i >= 0; --i) {
            const bool search = roll_job(2) == 0;
            NewJob job;
            job.kind = search ? "search" : "page";
            // Six keys for each kind, search:0 to search:5 and page:0 to page:5, so the same job
            // is soon queued again, even within one call.
            job.key = fmt::format("{}:{}", job.kind, roll_job(6));
            job.source = search ? core::JobSource::apple_search : core::JobSource::apple_page;
            job.payload = nlohmann::json::object();
            job.priority = roll_job(3);
            jobs.push_back(std::move(job));
        }
        EXPECT_TRUE(enqueue_jobs(*t, jobs, roll_job(2) ? RunChoice::manual : RunChoice::none));
        // The source is drawn apart from the jobs just queued, so there may be nothing to claim.
        // That is a success with an empty value, which is why the result is tested twice below.
        auto claimed = claim_job(
            *t, roll_job(2) ? core::JobSource::apple_search : core::JobSource::apple_page);
        EXPECT_TRUE(claimed);
        if (claimed && *claimed) {
            // Each claimed job is either finished, with both values of the flag coming up, or put
            // back, so the counts must follow a job out of the running state both ways.
            if (roll_job(2))
                EXPECT_TRUE(complete_job(*t, (*claimed)->id, roll_job(2) == 0));
            else
                EXPECT_TRUE(requeue_job(*t, (*claimed)->id, 0, true));
        }
        return "jobs";
    }

    ResultsDb t;
    // Seeded from the test's parameter, so a failing seed can be run again with the same draws.
    std::mt19937 random{GetParam()};
    // Starts from the same seed but advances on its own, whatever step() draws.
    std::mt19937 job_random{GetParam()};
    // The products that steps may pick from, with ids in the order they were added. It must hold
    // at least one id.
    std::vector<std::int64_t> products;
    // Undo entries from untracking and from deleting products, newest last. They are applied from
    // the end, so the latest change is taken back first.
    std::vector<std::int64_t> undo_ids;
};

TEST_P(DerivedTablesTest, EqualTheirRecomputationAfterEveryStep) {
    expect_exact(t, "the open");
    // Summed over all steps, because a later step may empty these tables again and a look at the
    // end alone could miss that they were ever filled.
    std::int64_t runs_kept = 0, days_kept = 0;
    // Stops at the first failure: once a table has drifted, the later comparisons would mostly
    // repeat the same difference and bury the step that caused it.
    for (int i = 0; i < 150 && !HasFailure(); ++i) {
        const auto what = step();
        expect_exact(t, fmt::format("step {}: {}", i, what));
        runs_kept +=
            t.one<std::int64_t>("SELECT count(*) FROM list_places WHERE list_at IS NOT NULL");
        days_kept +=
            t.one<std::int64_t>("SELECT count(*) FROM keyword_days WHERE rank IS NOT NULL");
        const auto queue = job_step();
        expect_exact(t, fmt::format("step {}: {}", i, queue));
    }
    // Two empty tables are equal too, so these checks make sure that the steps really produced
    // rows to compare.
    EXPECT_GT(t.one<std::int64_t>("SELECT count(*) FROM keyword_trends WHERE ranks IS NOT NULL"),
              0);
    EXPECT_GT(t.one<std::int64_t>("SELECT count(*) FROM review_topic_figures"), 0);
    EXPECT_GT(t.one<std::int64_t>("SELECT count(*) FROM product_figures"), 0);
    EXPECT_GT(t.one<std::int64_t>("SELECT count(*) FROM job_counts"), 0);
    EXPECT_GT(runs_kept, 0);
    EXPECT_GT(days_kept, 0);
}

// The readers answer the same from the kept tables as from the base rows: the keyword table
// against its own window statement (used when the trend rows cannot serve), the review figures
// against the grouped pass that filters they cannot serve take, and all three after the derived
// tables are dropped and rebuilt.
// A move as its parts, for comparing.
struct Move {
    KeywordMove move;
    // Only the move and these two states are taken from each result, so they alone decide whether
    // two moves count as equal.
    RankState baseline, newest;
    friend bool operator==(const Move&, const Move&) = default;
};

// All that one pass over the readers gives. The lists are filled in fixed loop order, so equal
// positions stand for the same question: with three products there are 9 tables, then 15 pages (3
// apps by 5 filters) and 4 lists of moves, one for each window.
struct Read {
    std::vector<KeywordTable> tables;
    std::vector<ReviewPage> pages;
    std::vector<std::vector<Move>> moves;
    Library library;
    friend bool operator==(const Read&, const Read&) = default;
};

TEST_P(DerivedTablesTest, ReadersAnswerTheSameAsFromTheBaseRows) {
    for (int i = 0; i < 150; ++i)
        (void)step();  // what each step was matters only when a check fails
    std::size_t moved = 0;
    // A week later, so the window slides over the kept days.
    for (int days = 0; days < 8; ++days) {
        auto read_all = [&] {
            Read r;
            for (const auto product : products)
                for (const auto platform :
                     {core::Platform::iphone, core::Platform::ipad, core::Platform::mac}) {
                    auto table = keyword_table(*t, product, std::nullopt, platform);
                    EXPECT_TRUE(table) << db_error_debug(table.error());
                    // An empty table stands in for a failed read, so the positions in the list
                    // stay matched while the failure above is kept.
                    r.tables.push_back(table.value_or(KeywordTable{}));
                }
            // The first filter is left empty. The others cover a country, low stars, a version
            // with a language, and stars with a country, so single and combined conditions are
            // both read.
            std::vector<ReviewFilter> filters(5);
            filters[1].country = core::CountryCode("gb");
            filters[2].stars = {1, 2};
            filters[3].version = "1.0";
            filters[3].lang = "en";
            filters[4].stars = {5};
            filters[4].country = core::CountryCode("us");
            for (const std::int64_t app : {1, 2, 3})
                for (const auto& filter : filters) {
                    auto page = list_reviews(*t, app, filter);
                    EXPECT_TRUE(page);
                    r.pages.push_back(page.value_or(ReviewPage{}));
                    // Every review of the app as the newest N: the grouped pass over the rows.
                    ReviewFilter all_rows = filter;
                    // Far above the number of reviews there can be: 150 steps of at most 8 reviews
                    // store 1200. The limit therefore drops nothing, and only the way of reading
                    // differs.
                    all_rows.newest = 1'000'000;
                    auto scanned = list_reviews(*t, app, all_rows);
                    EXPECT_TRUE(scanned);
                    EXPECT_EQ(scanned.value_or(ReviewPage{}), r.pages.back()) << app;
                }
            for (const auto& filter : filters) {
                ReviewFilter all_rows = filter;
                all_rows.newest = 1'000'000;
                const std::vector<std::int64_t> apps{1, 2};
                auto counts = review_topic_counts(*t, apps, filter);
                auto scanned = review_topic_counts(*t, apps, all_rows);
                // Both results are indexed at 0 and 1 below, so a failed read or a missing app is
                // reported here and the filter is skipped.
                if (!counts || !scanned || counts->apps.size() != 2 || scanned->apps.size() != 2) {
                    ADD_FAILURE() << "topic counts";
                    continue;
                }
                EXPECT_EQ(counts->topics, scanned->topics);
                for (std::size_t i = 0; i < 2; ++i) {
                    EXPECT_EQ(counts->apps[i].read, scanned->apps[i].read);
                    EXPECT_EQ(counts->apps[i].low, scanned->apps[i].low);
                    EXPECT_EQ(counts->apps[i].counts, scanned->apps[i].counts);
                }
            }
            // The moves over the windows of the overview, from the kept trend and place rows
            // where they serve.
            for (const std::int64_t window : {1, 7, 30, 90}) {
                auto moves = keyword_moves(*t, std::nullopt, window);
                EXPECT_TRUE(moves) << db_error_debug(moves.error());
                // Added before the results are looked at, so a window without moves still has its
                // own list and the windows after it keep their places.
                auto& list = r.moves.emplace_back();
                for (const auto& m : moves.value_or(std::vector<KeywordMoveResult>{}))
                    list.push_back(Move{m.move, m.baseline, m.newest});
            }
            auto library = load_library(*t);
            EXPECT_TRUE(library);
            r.library = library.value_or(Library{});
            return r;
        };
        const Read kept = read_all();
        // Takes away the rows that the keyword table and the moves read first, which forces them
        // back to the base rows. The review and product tables stay, so only those two answers are
        // compared after this.
        t.exec("DELETE FROM keyword_trends; DELETE FROM list_places");
        Read from_rows = read_all();
        EXPECT_TRUE(from_rows.tables == kept.tables) << "day " << days;
        EXPECT_TRUE(from_rows.moves == kept.moves) << "day " << days;
        // Counts the moves found, so that the test cannot pass on lists that were empty
        // throughout.
        for (const auto& list : kept.moves)
            moved += list.size();
        {
            // The block ends the hold on the writer before the readers and the next statement run.
            auto w = t.db->lock_writer();
            ASSERT_TRUE(rebuild_derived(*w));
        }
        // Compares everything, pages and library included, and leaves the tables filled again for
        // the next day's pass.
        EXPECT_TRUE(read_all() == kept) << "day " << days;
        t.clock.advance(std::chrono::hours(24));
    }
    EXPECT_GT(moved, 0u);
}

// Both parameterised tests run once for each seed, which makes six runs.
INSTANTIATE_TEST_SUITE_P(Seeds, DerivedTablesTest, ::testing::Values(1u, 2u, 3u));

// A file made by the schema steps alone (no derived tables, no derived version) and one whose
// derived version is older both get the tables built from their rows at the next open.
TEST(DerivedOpenTest, AFileWithoutThemOrWithAnOlderVersionGetsThemBuilt) {
    // The first round leaves the derived tables out altogether; the second adds an outdated one.
    // Both must end in the same state, so the checks after the open are shared.
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "older version" : "steps alone");
        velmora::testing::TempDir dir;
        const std::string path = (dir / "velmora.db").string();
        {
            // The block closes this connection before open_db opens the same file. The rows go in
            // by plain SQL while no derived tables exist, so nothing but the open can build them.
            auto w = open_connection(path, false);
            ASSERT_TRUE(w);
            ASSERT_TRUE(upgrade_schema(*w, 0));
            ASSERT_TRUE(w->execute(
                "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','A',0);"
                "INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (1,'app','P',1,0);"
                "INSERT INTO keywords (id,text,norm) VALUES (1,'fit','fit'),(2,'run','run');"
                "INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone'),"
                "(2,1,'gb','ipad'),(3,2,'us','iphone');"
                "INSERT INTO tracked (product_id,query_id,added_at) VALUES (1,1,0),(1,2,0),(1,3,0);"
                "INSERT INTO checks VALUES (1,19999,80,NULL,1,x''),(1,20000,90,NULL,1,x'');"
                "INSERT INTO ranks VALUES (1,1,20000,4);"
                "INSERT INTO reviews (app_id,country,key,stars,title,body,at,lang,seen_at) VALUES "
                "(1,'us','a',2,'','slow',100,'en',0),(1,'us','b',5,'','fine',300,'en',0);"
                "INSERT INTO review_topics VALUES (1,'crashes_and_bugs');"));
            if (older) {
                // The count of 99 is wrong on purpose: if the old table were kept at the open, the
                // figure checked below would still show it.
                ASSERT_TRUE(w->execute(
                    "CREATE TABLE product_figures (product_id INTEGER PRIMARY KEY, keywords "
                    "INTEGER NOT NULL, iphone INTEGER NOT NULL, ipad INTEGER NOT NULL, mac "
                    "INTEGER NOT NULL);"
                    "INSERT INTO product_figures VALUES (1,99,0,0,0);"
                    "INSERT INTO settings VALUES ('derived_version','0')"));
            }
        }
        core::ManualClock clock;
        // Makes day 20000 today, so the two checks stored above are yesterday's and today's.
        clock.set_now_secs(20000 * 86400 + 43200);
        auto opened = open_db(path, OpenOptions{&clock});
        ASSERT_TRUE(opened) << db_error_debug(opened.error());
        auto& db = **opened;
        {
            auto r = read_connection(db);
            EXPECT_EQ(r->query_one<std::int64_t>("PRAGMA user_version").value(), kSchemaVersion);
            // Three queries are tracked, but two of them share the keyword fit, so there are 2
            // keywords. Two queries are for iphone, one for ipad and none for mac, which gives
            // 2|2|1|0.
            EXPECT_EQ(rows_of(*r, "SELECT keywords,iphone,ipad,mac FROM product_figures"),
                      std::vector<std::string>{"2|2|1|0"});
            // The checks on days 19999 and 20000 give 3, one bit for each day counted back from
            // the last (1 + 2). The only rank, 4, is on day 20000, so ranked is 1. The totals 90
            // and 80 come from the newest check and the one before.
            EXPECT_EQ(rows_of(*r,
                              "SELECT last_day,checks,ranked,ranks,last_total,previous_total,"
                              "odd FROM keyword_trends WHERE query_id=1"),
                      std::vector<std::string>{"20000|3|1|4|90|80|0"});
            // One review has 2 stars and time 100, the other 5 stars and time 300. Each is a group
            // of its own, so its oldest and newest times are the same.
            EXPECT_EQ(rows_of(*r, "SELECT count,oldest,newest FROM review_figures ORDER BY stars"),
                      (std::vector<std::string>{"1|100|100", "1|300|300"}));
            // The setting was absent in the first round and 0 in the second; after the open it
            // must hold the current number in both.
            EXPECT_EQ(rows_of(*r, "SELECT value FROM settings WHERE key='derived_version'"),
                      std::vector<std::string>{std::to_string(kDerivedVersion)});
        }
        auto library = load_library(db);
        ASSERT_TRUE(library);
        ASSERT_EQ(library->products.size(), 1u);
        EXPECT_EQ(library->products[0].keywords, 2);
        EXPECT_EQ(library->products[0].platforms,
                  (std::vector<core::Platform>{core::Platform::iphone, core::Platform::ipad}));
        auto table = keyword_table(db, 1, std::nullopt, core::Platform::iphone);
        ASSERT_TRUE(table);
        // Only the two iphone queries belong in this table; the ipad query of the same product is
        // left out.
        ASSERT_EQ(table->rows.size(), 2u);
        ASSERT_EQ(table->rows[0].trend.size(), 30u);
        // The trend covers 30 days with today last, so index 29 is day 20000 and index 28 is day
        // 19999.
        EXPECT_EQ(table->rows[0].trend[29], 4);
        EXPECT_EQ(table->rows[0].trend[28], std::nullopt);  // checked before the app was watched
        auto page = list_reviews(db, 1, {});
        ASSERT_TRUE(page);
        EXPECT_EQ(page->total, 2);
        EXPECT_EQ(page->topics.size(), 1u);
    }
}

// A trend row keeps the newest days only; days after today (a clock set back) can push the
// window's days out of it, and the table then reads the window from the rows themselves.
TEST(DerivedTrendTest, DaysAfterTodayFallBackToTheRows) {
    ResultsDb t;
    t.clock.set_now_secs(20000 * 86400 + 43200);
    const auto app = t.add_app("ios", "1");
    // Watched from time 0, so a day without a rank is not put down to the app being unwatched.
    t.watch(app, 0);
    const auto product = t.add_product("P", app);
    const auto query = t.add_query("fit");
    t.track(product, query);
    // Writes 11 days up to today and then kTrendDays more after it. The newest kTrendDays days are
    // thus all in the future, and a row that keeps only those has no day of the window left.
    for (std::int64_t day = 19990; day <= 20000 + kTrendDays; ++day)
        t.exec(
            fmt::format("INSERT INTO checks VALUES ({0},{1},50,NULL,1,x'');"
                        "INSERT INTO ranks VALUES ({0},{2},{1},{3})",
                        query, day, app, day % 7 + 1));
    auto table = keyword_table(*t, product, std::nullopt, core::Platform::iphone);
    ASSERT_TRUE(table) << db_error_debug(table.error());
    ASSERT_EQ(table->rows.size(), 1u);
    std::vector<std::optional<std::int64_t>> trend;
    // The window runs from day 19971 to day 20000. The first 19 days have no check and give
    // nullopt; the last 11 give day % 7 + 1, for example 2 for day 20000, as 20000 % 7 is 1.
    for (std::int64_t day = 20000 - 29; day <= 20000; ++day)
        trend.push_back(day < 19990 ? std::nullopt : std::optional<std::int64_t>(day % 7 + 1));
    EXPECT_EQ(table->rows[0].trend, trend);
}

}  // namespace
}  // namespace velmora::db

namespace velmora::db {
namespace {

// The first ids of a top list come from the trend row only for lists the stored text reader
// accepts; every other text reads as before, error and all.
TEST(DerivedTrendTest, TopListsReadTheSameFromTheTrendRowAsFromTheirText) {
    // Well-formed lists stand next to near misses: short and long entries, wrong types, negative
    // and fractional numbers, a leading zero, trailing text and an object in place of an array.
    // 9223372036854775808 is one more than a signed 64-bit integer can hold, and
    // 18446744073709551615 is the largest unsigned one.
    const char* const tops[] = {
        "[[2,1,4.5],[3,null,null]]",
        "[]",
        "[[1,2,3],[4,5,6],[7,8,9],[10,11,12],[13,14,15],[16,17,18]]",
        " [[2, 18446744073709551615, 1e3]] ",
        "[[1,2]]",
        "not json",
        "[[-1,2,3]]",
        "[[1,-2,3]]",
        "[[1,2,\"x\"]]",
        "[[1.5,2,3]]",
        "[[1,2.5,3]]",
        "[[01,2,3]]",
        "[[1,2,3]] x",
        "[[1,2,3],4]",
        "{\"a\":1}",
        "[[true,2,3]]",
        "[[9223372036854775808,2,3]]",
        "[[1,2,3,4]]",
        "[[1,2],[1,2,3,4]]",
        "[[1,2,[3]]]",
        "[[[1],2,3]]",
        "[\"x\",[1,2,3]]",
        "[[1,true,3]]",
        "[[1,2,true]]",
        "[{\"0\":1,\"1\":2,\"2\":3}]",
    };
    ResultsDb t;
    t.clock.set_now_secs(20000 * 86400 + 43200);
    const auto app = t.add_app("ios", "1");
    const auto product = t.add_product("P", app);
    const auto query = t.add_query("fit");
    t.track(product, query);
    for (const auto* top : tops) {
        SCOPED_TRACE(top);
        {
            // The first text inserts the row and each later one changes only its top, so a single
            // row of latest goes through all the texts. The lock is released before the table is
            // read.
            auto w = t.db->lock_writer();
            ASSERT_TRUE(
                w->run("INSERT INTO latest (query_id,at,total,apps,top) VALUES "
                       "(?1,?2,3,x'',?3) ON CONFLICT DO UPDATE SET top=excluded.top",
                       query, t.clock.now_secs(), std::string(top)));
        }
        auto kept = keyword_table(*t, product, std::nullopt, core::Platform::iphone);
        // Without its trend row the table has to take the list from the stored text, which gives
        // the answer to compare with.
        t.exec("DELETE FROM keyword_trends");
        auto from_text = keyword_table(*t, product, std::nullopt, core::Platform::iphone);
        {
            // Puts the trend rows back for the next text. Without them the first read could also
            // come from the text, and the comparison would prove nothing.
            auto w = t.db->lock_writer();
            ASSERT_TRUE(rebuild_derived(*w));
        }
        // Both ways must succeed or both must fail. This ends the test on a mismatch, so the value
        // or error read below is there on both sides.
        ASSERT_EQ(kept.has_value(), from_text.has_value());
        if (kept) {
            EXPECT_EQ(*kept, *from_text);
        } else {
            // Only the kind of error has to agree; the rest of the error is not compared.
            EXPECT_EQ(kept.error().kind, from_text.error().kind);
        }
    }
}

}  // namespace
}  // namespace velmora::db
