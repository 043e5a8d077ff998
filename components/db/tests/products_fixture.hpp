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
#include "velmora/db/open.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db::test {

class ProductsDb {
  public:
    ProductsDb() {
        clock.set_now_secs(1'750'000'000);  // 2025-06-15 15:06:40 UTC
        auto opened = open_db((dir / "velmora.db").string(), OpenOptions{&clock});
        EXPECT_TRUE(opened) << db_error_text(opened.error());
        db = std::move(*opened);
    }

    Db& operator*() { return *db; }
    Db* operator->() { return db.get(); }

    velmora::testing::TempDir dir;
    core::ManualClock clock;
    std::shared_ptr<Db> db;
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
