/*
 * Gives store tests an open database in a temporary folder, a clock that stands still until a test
 * moves it, and short calls that put rows straight into the tables with SQL. The row helpers go
 * through `exec`, which writes on the locked writer connection, and values come back through
 * `scalar`, which uses a read connection. Rows that refer to an app or a query take its id, so a
 * test usually calls `add_app` first and passes on the id it returns.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db::testing_support {

// A fresh database file with the clock pinned to noon (UTC) of day `today`, and helpers that
// write the rows other parts of the store would write.
class KeywordStoreTest : public ::testing::Test {
  protected:
    static constexpr std::int64_t today = 20000;
    // Seconds since the Unix epoch: 20000 * 86400 + 43200 = 1,728,043,200.
    static constexpr std::int64_t noon = today * 86400 + 43200;

    KeywordStoreTest() : clock_(std::chrono::system_clock::time_point{std::chrono::seconds{noon}}) {
        auto opened = open_db((dir_ / "velmora.db").string(), OpenOptions{&clock_});
        // A constructor can't use the ASSERT macros, which return from the function, so a failed
        // open throws and the test body never runs.
        if (!opened)
            throw std::runtime_error("open failed: " + db_error_text(opened.error()));
        db_ = std::move(*opened);
    }

    Db& db() { return *db_; }
    core::ManualClock& clock() { return clock_; }

    // A failed statement ends only `exec`, not the helper or test that called it, so `add_app`
    // still goes on to its SELECT.
    template <class... Args>
    void exec(std::string_view sql, const Args&... args) {
        auto writer = db_->lock_writer();
        auto done = writer->run(sql, args...);
        ASSERT_TRUE(done) << db_error_text(done.error()) << " in " << sql;
    }

    // Throws on failure because ASSERT macros need a function that returns void. An empty `T`
    // can't stand for an error here.
    template <class T, class... Args>
    T scalar(std::string_view sql, const Args&... args) {
        auto reader = read_connection(*db_);
        auto value = reader->query_one<T>(sql, args...);
        if (!value)
            throw std::runtime_error(db_error_text(value.error()) + " in " + std::string{sql});
        return *value;
    }

    // How many undo entries the log holds.
    std::int64_t undo_count() { return scalar<std::int64_t>("SELECT count(*) FROM undo_log"); }

    std::int64_t add_app(std::string_view name, std::string_view store = "ios") {
        // Store "ios" and name "Maps" give the key "ios.Maps", by which the new row's id is then
        // looked up.
        const std::string key = std::string{store} + "." + std::string{name};
        exec("INSERT INTO apps (store,key,name,developer,seen_at) VALUES (?1,?2,?3,'Dev',0)", store,
             key, name);
        return scalar<std::int64_t>("SELECT id FROM apps WHERE key=?1", key);
    }

    std::int64_t add_product(std::string_view name,
                             std::optional<std::int64_t> ios_app = std::nullopt,
                             std::string_view kind = "app", std::int64_t position = 0,
                             std::optional<std::int64_t> play_app = std::nullopt) {
        exec(
            "INSERT INTO products (kind,name,ios_app,play_app,position,created_at) VALUES "
            "(?1,?2,?3,?4,?5,0)",
            kind, name, ios_app, play_app, position);
        // The highest id is the new row's as long as ids grow with each insert.
        return scalar<std::int64_t>("SELECT max(id) FROM products");
    }

    void watch(std::int64_t app, std::int64_t since) {
        exec("INSERT INTO watched (app_id,since) VALUES (?1,?2)", app, since);
    }
    void check(std::int64_t query, std::int64_t day, std::int64_t total = 100) {
        exec("INSERT INTO checks (query_id,day,total,formula,top) VALUES (?1,?2,?3,1,x'')", query,
             day, total);
    }
    void rank(std::int64_t query, std::int64_t app, std::int64_t day, std::int64_t place) {
        exec("INSERT INTO ranks (query_id,app_id,day,rank) VALUES (?1,?2,?3,?4)", query, app, day,
             place);
    }
    // A latest answer; `day` is the day it was stored under (none: not kept, as in a row another
    // writer made).
    void latest(std::int64_t query, std::int64_t at, std::int64_t total,
                std::string_view top = "[]", std::optional<std::int64_t> difficulty = std::nullopt,
                std::optional<double> from_ratings = std::nullopt,
                std::optional<double> from_names = std::nullopt,
                std::optional<std::int64_t> day = std::nullopt) {
        // A row that clashes on a unique key is replaced whole, so optional values left out become
        // NULL again rather than keeping their old value.
        exec(
            "INSERT OR REPLACE INTO latest "
            "(query_id,at,total,apps,top,difficulty,from_ratings,from_names,day) VALUES "
            "(?1,?2,?3,x'',?4,?5,?6,?7,?8)",
            query, at, total, top, difficulty, from_ratings, from_names, day);
    }
    void failure(std::int64_t query, std::int64_t at, std::string_view reason) {
        exec("INSERT OR REPLACE INTO failures (query_id,at,reason) VALUES (?1,?2,?3)", query, at,
             reason);
    }
    void job(std::int64_t query, std::string_view state = "queued",
             std::string_view kind = "search") {
        exec(
            "INSERT INTO jobs (kind,key,source,payload,priority,state,created_at,query_id) VALUES "
            "(?1,?2,'apple','{}',0,?3,0,?4)",
            kind, std::string{kind} + ":" + std::to_string(query), state, query);
    }
    // One hour past midnight UTC of `day`: day 20000 gives 1,728,003,600, which divides back to
    // 20000.
    static std::int64_t at_day(std::int64_t day) { return day * 86400 + 3600; }

  private:
    // Members are destroyed in reverse order, so the fixture lets go of the database before the
    // clock it was given a pointer to, and before the folder that holds its file.
    velmora::testing::TempDir dir_;
    core::ManualClock clock_;
    std::shared_ptr<Db> db_;
};

}  // namespace velmora::db::testing_support
