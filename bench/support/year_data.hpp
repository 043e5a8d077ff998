#pragma once

// A year of daily checks, made once and kept: 5,000 keywords tracked in 5 countries by one app
// with 4 competitors, every search checked every day (its check, the watched apps' ranks and a
// result list stored in full on every 28th day, as "unchanged" on the others), a run and the
// ratings of the 5 apps each day, a new version every two weeks, and each day's reviews of the 5
// apps and the free, paid and grossing charts of the 5 countries, stored through the storage
// calls at that day's noon.
// The rank rows go in as INSERT ... SELECT ten days to a transaction with the derived triggers
// off (the storage calls would take hours for 9 million searches); at days 30, 180 and 365 the
// derived tables are rebuilt once and the file is copied aside as that day's state, page for
// page, and checked. The states
// are kept under the build folder and made again only when one is missing or the file's schema
// or derived version changed.
#include <fmt/format.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/bench_db.hpp"
#include "support/bench_engine.hpp"
#include "support/library_rows.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/chart_kind.hpp"
#include "velmora/core/stores/store_records.hpp"
#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/derived.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/schema.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/results/chart_writes.hpp"
#include "velmora/db/results/id_list.hpp"
#include "velmora/db/reviews/reviews.hpp"

namespace velmora::bench::year {

inline constexpr std::int64_t kKeywords = 5'000;
inline constexpr std::array<const char*, 5> kCountries = {"us", "gb", "de", "fr", "jp"};
inline constexpr std::int64_t kQueries = kKeywords * static_cast<std::int64_t>(kCountries.size());
// App 1 is ours (product 1), apps 2 to 5 its competitors; all five are watched.
inline constexpr std::int64_t kWatchedApps = 5;
// The days at which a state is kept.
inline constexpr std::array<std::int64_t, 3> kStates = {30, 180, 365};
// The first day of the year (2025-01-01).
inline constexpr std::int64_t kFirstDay = 20089;
// The store category of the 5 apps, whose charts are read every day.
inline constexpr const char* kCategory = "6013";
// Bump when the generated rows change, so that kept states are made again.
inline constexpr int kGeneratorVersion = 2;

// The day of the year's day `n` (1-based).
inline std::int64_t day_number(std::int64_t n) {
    return kFirstDay + n - 1;
}

inline std::int64_t noon_of(std::int64_t day) {
    return day * 86400 + 43200;
}

// The computer's real clock moved to noon of a chosen day: waits and the monotonic clock are
// the real ones, so the engine's threads pace themselves as they would, and wall time runs on
// from that noon.
class ShiftedClock final : public core::Clock {
  public:
    explicit ShiftedClock(std::int64_t day)
        : shift_(std::chrono::system_clock::time_point{std::chrono::seconds{noon_of(day)}} -
                 std::chrono::system_clock::now()) {}
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            core::system_clock().now() + shift_);
    }
    std::chrono::steady_clock::time_point monotonic() const override {
        return core::system_clock().monotonic();
    }
    bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop = {}) override {
        return core::system_clock().sleep_for(duration, stop);
    }
    bool wait_until(std::condition_variable_any& wake, std::unique_lock<std::mutex>& lock,
                    std::chrono::steady_clock::time_point deadline, std::stop_token stop,
                    const std::function<bool()>& ready) override {
        return core::system_clock().wait_until(wake, lock, deadline, stop, ready);
    }

  private:
    std::chrono::system_clock::duration shift_;
};

// The folder of the state of day `n` under `root`.
inline std::filesystem::path state_folder(const std::filesystem::path& root, std::int64_t n) {
    return root / fmt::format("day-{}", n);
}

// What the kept states were made from: a state made by another generator or for another schema
// is made again.
inline std::string stamp_text() {
    return fmt::format("generator {} schema {} derived {}\n", kGeneratorVersion, db::kSchemaVersion,
                       db::kDerivedVersion);
}

namespace detail {

inline std::string hex_of(const db::IdList& bytes) {
    std::string hex;
    for (auto b : bytes)
        hex += fmt::format("{:02X}", b);
    return hex;
}

// A full result list of 200 store ids of the size of real ones (ten digits each).
inline std::string result_list_hex() {
    std::vector<std::uint64_t> ids;
    for (std::uint64_t i = 0; i < 200; ++i)
        ids.push_back(1'400'000'000 + i * 7'919);
    return hex_of(db::encode_app_ids(ids));
}

// The library: our app and its 4 competitors (library_sql), watched from the first day, the
// product in the 5 countries, 5,000 keywords with an iPhone search in each country (query
// (k-1)*5+c+1 is keyword k in country c), every search tracked, and a popularity for each.
inline std::string library_sql() {
    std::string sql = bench::library_sql(static_cast<int>(kWatchedApps - 1)) +
                      fmt::format("UPDATE watched SET since={};", kFirstDay);
    for (std::int64_t app = 2; app <= kWatchedApps; ++app)
        sql += fmt::format("INSERT INTO watched VALUES ({},{});", app, kFirstDay);
    std::string cases;
    for (std::size_t c = 0; c < kCountries.size(); ++c) {
        if (c > 0)
            sql += fmt::format("INSERT INTO product_countries VALUES (1,'{}',0);", kCountries[c]);
        cases += fmt::format(" WHEN {} THEN '{}'", c, kCountries[c]);
    }
    return sql + bench::counting(kKeywords) +
           "INSERT INTO keywords (id,text,norm) SELECT i,'keyword '||i,'keyword '||i FROM n;" +
           bench::counting(kQueries) +
           fmt::format(
               "INSERT INTO queries (id,keyword_id,country,platform) SELECT i,(i-1)/5+1,"
               "CASE (i-1)%5{} END,'iphone' FROM n;"
               "INSERT INTO tracked (product_id,query_id,added_at) SELECT 1,id,{} FROM queries;"
               "INSERT INTO popularity (country,norm,value) SELECT q.country,k.norm,1+q.id%70 "
               "FROM queries q JOIN keywords k ON k.id=q.keyword_id;",
               cases, kFirstDay * 86400);
}

// The rows of the days `first` to `last`, ordered as the tables keep them: every search's
// check, the watched apps' ranks (ours on three days of four, but never for every fifth keyword;
// each competitor on every other day), the result list (in full on every 28th day, else
// "unchanged"), the ratings of the 5 apps in each country, the day's run, and a new version of our
// app every 14 days.
inline std::string days_sql(std::int64_t first, std::int64_t last) {
    static const std::string list = result_list_hex();
    static const std::string top = [] {
        std::vector<std::uint64_t> ids;
        for (std::uint64_t i = 0; i < 10; ++i)
            ids.push_back(1'400'000'000 + i * 7'919);
        return hex_of(db::encode_app_ids(ids));
    }();
    std::string sql =
        bench::days_sql(first, last) +
        fmt::format(
            "INSERT INTO checks (query_id,day,total,difficulty,formula,top) SELECT "
            "q.id,d.day,200,q.id%100,1,X'{}' FROM queries q CROSS JOIN d;",
            top) +
        bench::days_sql(first, last) +
        fmt::format(
            "INSERT INTO ranks (query_id,app_id,day,rank) SELECT q.id,w.app_id,"
            "d.day,CASE w.app_id WHEN 1 THEN 1+((q.id*7+d.day*3)%40) ELSE "
            "1+((q.id*5+d.day+w.app_id*13)%60) END FROM queries q CROSS JOIN "
            "watched w CROSS JOIN d WHERE CASE w.app_id WHEN 1 THEN "
            "(q.id+d.day)%4<>0 AND ((q.id-1)/5)%5<>4 ELSE (q.id+d.day+w.app_id)%2=0 END;") +
        bench::days_sql(first, last) +
        fmt::format(
            "INSERT INTO result_lists (query_id,at,source,total,apps) SELECT "
            "q.id,d.day*86400+36000,'device',200,CASE WHEN (q.id+d.day)%28=0 THEN "
            "X'{}' ELSE X'' END FROM queries q CROSS JOIN d;",
            list) +
        bench::days_sql(first, last) +
        "INSERT INTO ratings (app_id,country,day,average,count) SELECT w.app_id,"
        "c.country,d.day,4.0+w.app_id/10.0,1000*w.app_id+d.day FROM watched w "
        "CROSS JOIN product_countries c CROSS JOIN d;" +
        bench::days_sql(first, last) +
        "INSERT INTO runs (started,finished,total,done) SELECT "
        "d.day*86400+32400,d.day*86400+36000," +
        std::to_string(kQueries) + "," + std::to_string(kQueries) + " FROM d;";
    for (std::int64_t day = first; day <= last; ++day)
        if ((day - kFirstDay) % 14 == 0)
            sql += fmt::format(
                "INSERT INTO page_changes (app_id,country,at,day,what,\"before\",\"after\") "
                "VALUES (1,'us',{},{},'version','1.{}','1.{}');",
                day * 86400 + 3600, day, (day - kFirstDay) / 14, (day - kFirstDay) / 14 + 1);
    return sql;
}

// Every search's newest answer, from day `day`.
inline std::string latest_sql(std::int64_t day) {
    static const std::string list = result_list_hex();
    return fmt::format(
        "INSERT OR REPLACE INTO latest "
        "(query_id,at,total,apps,top,difficulty,from_ratings,from_names) SELECT id,{},200,X'{}',"
        "'[[2,100,4.5],[3,50,4.1],[4,null,null],[5,9,3.0],[1,1000,4.9]]',id%100,3.5,1.0 FROM "
        "queries;",
        day * 86400 + 36000, list);
}

// The store pages of the 5 apps in each country, in the charts' category.
inline void store_pages(db::Db& db, std::int64_t now) {
    for (std::int64_t app = 1; app <= kWatchedApps; ++app) {
        core::AppInfo info;
        info.key = std::to_string(app);
        info.name = app == 1 ? "Mine" : fmt::format("Rival {}", app);
        info.developer = "Maker";
        info.price = "0";
        info.version = "1.1";
        info.categories = {core::Category{kCategory, "Health & Fitness"}};
        for (const char* country : kCountries)
            must(db::save_page(db, *core::CountryCode::from(country), info, std::nullopt, now));
    }
}

// The day's reviews: 20 of our app and 2 of each competitor in each country.
inline void store_day_reviews(db::Db& db, std::int64_t n) {
    static constexpr std::array<const char*, 14> words = {
        "great", "app", "crashes", "login", "sync",   "widget",  "love",
        "slow",  "ads", "price",   "café",  "update", "support", "dark"};
    const auto date = db::day_text(day_number(n));
    for (std::int64_t app = 1; app <= kWatchedApps; ++app) {
        for (const char* country : kCountries) {
            std::vector<core::StoreReview> batch;
            const int count = app == 1 ? 20 : 2;
            for (int i = 0; i < count; ++i) {
                const auto seed = static_cast<std::size_t>(n * 31 + i * 7 + app);
                core::StoreReview review;
                review.key = fmt::format("{}-{}-{}", country, n, i);
                review.stars = static_cast<std::uint8_t>(1 + seed % 5);
                review.title = fmt::format("Title {}", seed % 100);
                for (std::size_t k = 0; k < 12; ++k) {
                    review.body += words[(seed + k * 5 + k * k) % words.size()];
                    review.body += ' ';
                }
                review.version = fmt::format("1.{}", (n - 1) / 14 + 1);
                review.time = fmt::format("{}T{:02}:{:02}:00Z", date, i % 24, (i * 7) % 60);
                batch.push_back(std::move(review));
            }
            bench::must(db::store_reviews(db, app, *core::CountryCode::from(country), batch));
        }
    }
}

// The day's charts of the apps' category: for each country the free, paid and grossing lists of
// 100 of 2,000 chart apps, each of ours among them at a place that moves.
inline void store_day_charts(db::Db& db, std::int64_t n) {
    constexpr std::array<core::ChartKind, 3> kinds = {core::ChartKind::free, core::ChartKind::paid,
                                                      core::ChartKind::grossing};
    for (std::size_t c = 0; c < kCountries.size(); ++c) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            std::vector<db::ChartRead> entries;
            for (std::int64_t i = 0; i < 100; ++i) {
                const auto chart_app =
                    (i + n * 3 + static_cast<std::int64_t>(k * 17 + c * 5)) % 2'000;
                db::ChartRead read;
                read.app.store = core::Store::ios;
                read.app.key = std::to_string(1'000 + chart_app);
                read.app.name = fmt::format("Chart app {}", chart_app);
                read.app.developer = "Maker";
                read.ratings = static_cast<std::uint64_t>(10 * chart_app + n);
                entries.push_back(std::move(read));
            }
            for (std::int64_t app = 1; app <= kWatchedApps; ++app) {
                auto& place = entries[static_cast<std::size_t>((app * 19 + n + k) % 100)];
                place.app.key = std::to_string(app);
                place.app.name = app == 1 ? "Mine" : fmt::format("Rival {}", app);
            }
            bench::must(db::store_chart(db, *core::CountryCode::from(kCountries[c]), kinds[k],
                                        kCategory, entries));
        }
    }
}

// Copies the database of `from` into a new file at `to`, page for page through SQLite's backup
// (so the copy keeps the file's layout, scattering and all, and nothing written meanwhile by
// another connection or the log's checkpoint tears it), and checks the copy with quick_check.
// Dies on any failure: a damaged state would make every read of its day fail.
inline void copy_checked(sqlite3* from, const std::filesystem::path& to) {
    const auto part = std::filesystem::path(to).concat(".part");
    std::error_code ec;
    std::filesystem::remove(part, ec);
    sqlite3* copy = nullptr;
    const auto fail = [&](std::string_view what) {
        fmt::print(stderr, "year data: {} of {}: {}\n", what, to.string(),
                   copy ? sqlite3_errmsg(copy) : "no connection");
        std::abort();
    };
    if (sqlite3_open_v2(part.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        fail("open");
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", from, "main");
    if (!backup)
        fail("backup");
    const int stepped = sqlite3_backup_step(backup, -1);
    if (sqlite3_backup_finish(backup) != SQLITE_OK || stepped != SQLITE_DONE)
        fail("backup");
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(copy, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK)
        fail("quick_check");
    std::string verdict;
    while (sqlite3_step(check) == SQLITE_ROW)
        verdict +=
            fmt::format("{}\n", reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
    sqlite3_finalize(check);
    if (verdict != "ok\n") {
        fmt::print(stderr, "year data: {} is damaged:\n{}", to.string(), verdict);
        std::abort();
    }
    if (sqlite3_close(copy) != SQLITE_OK)
        fail("close");
    copy = nullptr;
    std::filesystem::rename(part, to);
}

// Copies the whole log back into the file and empties it, waiting while another connection (the
// database's own checkpoint thread) holds it: the log of a year's writes would otherwise grow by
// gigabytes between two states. The checkpoint thread may be copying a large log itself: the wait
// is long.
inline void empty_log(db::Db& db) {
    auto w = db.lock_writer();
    for (int tries = 0;; ++tries) {
        const int rc = sqlite3_wal_checkpoint_v2(w->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                                 nullptr, nullptr);
        if (rc == SQLITE_OK)
            return;
        if (rc != SQLITE_BUSY || tries == 6000) {
            fmt::print(stderr, "year data: the log was not copied back: {}\n",
                       sqlite3_errmsg(w->handle()));
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Rebuilds the derived tables, marks today's planned check and maintenance as done (so that an
// engine opened on the state does not start them) and copies the file into the state's folder
// (`copy_checked`, while the writer is held, so the copy is of one moment).
inline void keep_state(db::Db& db, const std::filesystem::path& to, std::int64_t n) {
    const auto day = day_number(n);
    exec(db, latest_sql(day));
    must(db::write_setting_number(db, "planned_at", noon_of(day) - 3600));
    must(db::write_setting_number(db, "backup_day", day));
    std::filesystem::create_directories(to);
    auto w = db.lock_writer();
    must(db::rebuild_derived(*w));
    copy_checked(w->handle(), to / "velmora.db");
}

}  // namespace detail

// True when every state under `root` was made for this generator and schema.
inline bool states_ready(const std::filesystem::path& root) {
    std::ifstream in(root / "stamp");
    const std::string stamp{std::istreambuf_iterator<char>(in), {}};
    if (stamp != stamp_text())
        return false;
    for (auto n : kStates)
        if (!std::filesystem::exists(state_folder(root, n) / "velmora.db"))
            return false;
    return true;
}

// Makes the states of days 30, 180 and 365 under `root` unless they are ready; prints what it
// does, as it takes minutes.
inline void make_states(const std::filesystem::path& root) {
    if (states_ready(root))
        return;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(root / "work");
    const auto started = std::chrono::steady_clock::now();
    core::ManualClock clock(
        std::chrono::system_clock::time_point{std::chrono::seconds{noon_of(day_number(1))}});
    {
        auto opened = db::open_db((root / "work" / "velmora.db").string(), db::OpenOptions{&clock});
        if (!opened)
            die(opened.error());
        db::Db& db = **opened;
        {
            auto w = db.lock_writer();
            must(w->execute("PRAGMA cache_size=-1000000"));
            must(drop_derived_triggers(*w));
        }
        exec(db, "BEGIN;" + detail::library_sql() + "COMMIT;");
        std::int64_t done = 0;
        for (auto state : kStates) {
            while (done < state) {
                const auto first = done + 1;
                const auto last = std::min(done + 10, state);
                exec(db,
                     "BEGIN;" + detail::days_sql(day_number(first), day_number(last)) + "COMMIT;");
                for (auto n = first; n <= last; ++n) {
                    clock.set_now_secs(noon_of(day_number(n)));
                    if (n == 1)
                        detail::store_pages(db, clock.now_secs());
                    detail::store_day_reviews(db, n);
                    detail::store_day_charts(db, n);
                }
                detail::empty_log(db);
                done = last;
            }
            detail::keep_state(db, state_folder(root, state), state);
            {
                auto w = db.lock_writer();
                must(drop_derived_triggers(*w));
            }
            fmt::print(
                stderr, "year data: day {} kept ({:.0f} s)\n", state,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
    }
    std::filesystem::remove_all(root / "work", ec);
    std::ofstream(root / "stamp") << stamp_text();
}

}  // namespace velmora::bench::year
