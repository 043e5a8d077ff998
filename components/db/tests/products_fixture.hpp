#pragma once

// A temp-file database for the product and store-page tests, with a pinned clock and helpers to
// make small fixtures in code.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/open.hpp"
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

    // Today's day number by the pinned clock.
    std::int64_t today() const { return day_of(clock.now_secs()); }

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

// Every row of a table in rowid/key order, each as one text of its values (for comparing a table
// before a destructive edit with the table after its undo).
inline std::vector<std::string> dump(Db& db, const std::string& table) {
    auto r = read_connection(db);
    auto stmt = r->prepare("SELECT * FROM " + table + " ORDER BY 1,2");
    EXPECT_TRUE(stmt);
    std::vector<std::string> rows;
    while (stmt->step().value_or(false)) {
        std::string row;
        for (int i = 0; i < stmt->column_count(); ++i) {
            SqlValue v = stmt->value(i);
            if (std::holds_alternative<std::nullptr_t>(v))
                row += "NULL";
            else if (auto* n = std::get_if<std::int64_t>(&v))
                row += std::to_string(*n);
            else if (auto* d = std::get_if<double>(&v))
                row += std::to_string(*d);
            else if (auto* t = std::get_if<std::string>(&v))
                row += "'" + *t + "'";
            else
                row += "blob" + std::to_string(std::get<Blob>(v).size());
            row += '|';
        }
        rows.push_back(row);
    }
    return rows;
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
