/*
 * Gives database tests a real database of their own and short ways to fill and read it. Writing
 * helpers hold the writer lock for one statement, while one and all read through a read
 * connection. A failed statement is reported as a test failure, and the helpers that return a
 * value then give an empty or zero one, so the calling test carries on.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db::testing {

// A fresh database file in a temp folder with a pinned clock, and small helpers that write the
// rows the stores of answers, charts and reviews rest on.
class ResultsDb {
  public:
    ResultsDb() {
        auto opened = open_db((dir / "velmora.db").string(), OpenOptions{&clock});
        if (!opened) {
            // A constructor cannot return an error and the helpers dereference db, so the process
            // stops here rather than run a test without a database.
            ADD_FAILURE() << db_error_debug(opened.error());
            std::abort();
        }
        db = std::move(*opened);
    }

    Db& operator*() { return *db; }

    // Runs statements on the writer outside any transaction.
    void exec(std::string_view sql) {
        auto w = db->lock_writer();
        auto r = w->execute(sql);
        // The streamed text is evaluated only on failure, so error() is not called on a success.
        // ASSERT_TRUE leaves just this function; the calling test goes on.
        ASSERT_TRUE(r) << db_error_debug(r.error()) << "\n" << sql;
    }

    template <class T, class... Args>
    T one(std::string_view sql, const Args&... args) {
        auto r = read_connection(*db);
        auto value = r->query_one<T>(sql, args...);
        EXPECT_TRUE(value) << db_error_debug(value.error()) << "\n" << sql;
        return value ? *value : T{};
    }

    template <class... Ts, class... Args>
    auto all(std::string_view sql, const Args&... args) {
        auto r = read_connection(*db);
        auto rows = r->query_all<Ts...>(sql, args...);
        EXPECT_TRUE(rows) << db_error_debug(rows.error()) << "\n" << sql;
        return rows ? *rows : typename decltype(rows)::value_type{};
    }

    // Runs a statement that answers one id (an INSERT ... RETURNING id) on the writer.
    template <class... Args>
    std::int64_t insert(std::string_view sql, const Args&... args) {
        auto w = db->lock_writer();
        auto id = w->query_one<std::int64_t>(sql, args...);
        EXPECT_TRUE(id) << db_error_debug(id.error()) << "\n" << sql;
        return id ? *id : 0;
    }

    std::int64_t add_query(std::string_view text, core::CountryCode country = "us",
                           std::string_view platform = "iphone") {
        // The update changes nothing but makes SQLite return the row: with DO NOTHING, RETURNING
        // gives no id for a keyword that is already there. A second query for a known text thus
        // reuses its keyword. The writer lock is free again before the next insert takes it.
        const auto keyword = insert(
            "INSERT INTO keywords (text,norm) VALUES (?1,lower(?1)) ON CONFLICT (norm) DO UPDATE "
            "SET text=text RETURNING id",
            text);
        return insert(
            "INSERT INTO queries (keyword_id,country,platform) VALUES (?1,?2,?3) RETURNING id",
            keyword, country, platform);
    }

    std::int64_t add_app(std::string_view store, std::string_view key,
                         std::string_view name = "App") {
        // Adding the same store and key again returns the existing id and takes over the new name.
        return insert(
            "INSERT INTO apps (store,key,name,seen_at) VALUES (?1,?2,?3,1) ON CONFLICT (store,key) "
            "DO UPDATE SET name=excluded.name RETURNING id",
            store, key, name);
    }

    void watch(std::int64_t app_id, std::int64_t since) {
        auto w = db->lock_writer();
        ASSERT_TRUE(w->run("INSERT OR REPLACE INTO watched VALUES (?1,?2)", app_id, since));
    }

    std::int64_t add_product(std::string_view name, std::optional<std::int64_t> ios_app,
                             std::optional<std::int64_t> play_app = std::nullopt) {
        return insert(
            "INSERT INTO products (kind,name,ios_app,play_app,created_at) VALUES "
            "('app',?1,?2,?3,1) RETURNING id",
            name, ios_app, play_app);
    }

    void track(std::int64_t product_id, std::int64_t query_id) {
        auto w = db->lock_writer();
        ASSERT_TRUE(w->run("INSERT INTO tracked (product_id,query_id,added_at) VALUES (?1,?2,1)",
                           product_id, query_id));
    }

    // Today's day number by the pinned clock.
    std::int64_t today() const { return day_of(clock.now_secs()); }

    // Members are destroyed in reverse order, so db is released while the folder with its file and
    // the clock it was given by pointer still exist. Keep db last.
    velmora::testing::TempDir dir;
    core::ManualClock clock;
    std::shared_ptr<Db> db;
};

}  // namespace velmora::db::testing
