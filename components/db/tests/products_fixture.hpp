#pragma once

// A temp-file database for the product and store-page tests, with a pinned clock and helpers to
// make small fixtures in code.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "velmora/core/app_info.hpp"
#include "velmora/core/clock.hpp"
#include "velmora/db/connection.hpp"
#include "velmora/db/db.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db::test {

inline const char* interim_schema = R"sql(
CREATE TABLE IF NOT EXISTS apps (
  id INTEGER PRIMARY KEY, store TEXT NOT NULL CHECK (store IN ('ios','play')), key TEXT NOT NULL,
  name TEXT NOT NULL, developer TEXT NOT NULL DEFAULT '', developer_id TEXT, icon TEXT,
  category TEXT, seen_at INTEGER NOT NULL, UNIQUE (store, key));
CREATE TABLE IF NOT EXISTS folders (id INTEGER PRIMARY KEY, name TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS products (
  id INTEGER PRIMARY KEY, kind TEXT NOT NULL CHECK (kind IN ('app','unreleased','idea')), name TEXT NOT NULL,
  tagline TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '', ios_app INTEGER REFERENCES apps(id),
  play_app INTEGER REFERENCES apps(id), folder_id INTEGER REFERENCES folders(id) ON DELETE SET NULL,
  position INTEGER NOT NULL DEFAULT 0, paused INTEGER NOT NULL DEFAULT 0, colour INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS product_countries (
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE, country TEXT NOT NULL,
  position INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (product_id, country)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS rivals (
  id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  name TEXT NOT NULL, ios_app INTEGER REFERENCES apps(id), play_app INTEGER REFERENCES apps(id),
  position INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, UNIQUE (product_id, ios_app));
CREATE TABLE IF NOT EXISTS keywords (id INTEGER PRIMARY KEY, text TEXT NOT NULL, norm TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS queries (
  id INTEGER PRIMARY KEY, keyword_id INTEGER NOT NULL REFERENCES keywords(id), country TEXT NOT NULL,
  platform TEXT NOT NULL DEFAULT 'iphone', UNIQUE (keyword_id, country, platform));
CREATE TABLE IF NOT EXISTS tracked (
  id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  query_id INTEGER NOT NULL REFERENCES queries(id), note TEXT NOT NULL DEFAULT '', UNIQUE (product_id, query_id));
)sql";

class ProductsDb {
  public:
    ProductsDb() {
        clock.set_now_secs(1'750'000'000);  // 2025-06-15 15:06:40 UTC
        std::string path = (dir / "velmora.db").string();
        auto writer = open_connection(path, false);
        EXPECT_TRUE(writer) << db_error_text(writer.error());
        EXPECT_TRUE(set_pragma(*writer, "journal_mode", "wal"));
        EXPECT_TRUE(writer->execute(interim_schema));
        std::array<Connection, 3> readers;
        for (auto& r : readers) {
            auto c = open_connection(path, true);
            EXPECT_TRUE(c);
            r = std::move(*c);
        }
        db = std::make_unique<Db>(path, std::move(*writer), std::move(readers), clock);
    }

    Db& operator*() { return *db; }
    Db* operator->() { return db.get(); }

    velmora::testing::TempDir dir;
    core::ManualClock clock;
    std::unique_ptr<Db> db;
};

// Runs statements on the writer outside any transaction (fixture rows made in code).
inline void exec(Db& db, const std::string& sql) {
    auto w = db.lock_writer();
    auto r = w->execute(sql);
    ASSERT_TRUE(r) << db_error_text(r.error()) << "\n" << sql;
}

// A store answer's app with only what an app row needs.
inline core::AppInfo app_info(core::Store store, std::string key, std::string name,
                              std::string developer = {}) {
    core::AppInfo a;
    a.store = store;
    a.key = std::move(key);
    a.name = std::move(name);
    a.developer = std::move(developer);
    return a;
}

}  // namespace velmora::db::test
