#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db::testing_support {

// A fresh database file in a temp folder with the clock pinned to `kStart`; statements run in a
// write transaction of their own, and single values are read on a reader.
class PinnedDbTest : public ::testing::Test {
  protected:
    static constexpr std::int64_t kStart = 1'700'000'000;

    void SetUp() override {
        clock.set_now_secs(kStart);
        db = open_db((dir / "velmora.db").string(), OpenOptions{&clock}).value();
    }

    void exec(const std::string& sql) {
        auto r = write_transaction(*db, [&](WriteTx& w) { return w.execute(sql); });
        ASSERT_TRUE(r) << db_error_debug(r.error()) << "\n" << sql;
    }

    template <class T = std::int64_t>
    T value(const std::string& sql) {
        return read_connection(*db)->query_one<T>(sql).value();
    }

    velmora::testing::TempDir dir;
    core::ManualClock clock;
    std::shared_ptr<Db> db;
};

}  // namespace velmora::db::testing_support
