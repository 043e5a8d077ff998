#pragma once

// One search checked twice through the store's own writer, the computer's time zone moved west
// between the two checks: in Berlin at 00:30 of 2 March 2026, where the app is 5th (stored under
// 2 March), then in Los Angeles at 17:30 of 1 March, two hours later, where it is 2nd (stored
// under 1 March, a day before the check that came first). The reads run in Los Angeles at that
// second moment, where it is still 1 March.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db::testing_support {

class WestMoveTest : public ::testing::Test {
  protected:
    // 23:30 UTC of 1 March (00:30 of 2 March in Berlin) and 01:30 UTC of 2 March (17:30 of
    // 1 March in Los Angeles).
    static constexpr std::int64_t kBerlin = 1'772'407'800;
    static constexpr std::int64_t kLosAngeles = 1'772'415'000;
    static constexpr std::int64_t kMarch1 = 20'513;
    static constexpr std::int64_t kMarch2 = 20'514;

    WestMoveTest() : clock_(std::chrono::system_clock::time_point{std::chrono::seconds{kBerlin}}) {
        zone_.emplace("Europe/Berlin");
        auto opened = open_db((dir_ / "velmora.db").string(), OpenOptions{&clock_});
        if (!opened)
            throw std::runtime_error("open failed: " + db_error_text(opened.error()));
        db_ = std::move(*opened);
        // "Mine" (key 5000001) is watched from 1 March on and tracks the search; "Late" (key
        // 6000001), watched from 2 March on (the Berlin check's day), tracks it too and is in
        // neither answer.
        exec(
            "INSERT INTO apps (id,store,key,name,developer,seen_at) VALUES "
            "(1,'ios','5000001','Mine','Dev',0),(2,'ios','6000001','Late','Dev',0);"
            "INSERT INTO products (id,kind,name,ios_app,created_at) VALUES "
            "(1,'app','Mine',1,0),(2,'app','Late',2,0);"
            "INSERT INTO product_countries (product_id,country) VALUES (1,'us'),(2,'us');");
        exec(fmt_watched(1, kMarch1) + fmt_watched(2, kMarch2));
        query =
            ensure_query(*db_, "pomodoro", core::CountryCode("us"), core::Platform::iphone).value();
        exec("INSERT INTO tracked (id,product_id,query_id,added_at) VALUES (1,1," +
             std::to_string(query) + ",0),(2,2," + std::to_string(query) + ",0);");
        store({7000001, 7000002, 7000003, 7000004, 5000001});
        zone_.reset();
        zone_.emplace("America/Los_Angeles");
        clock_.set_now_secs(kLosAngeles);
        store({7000001, 5000001, 7000002, 7000003, 7000004});
    }

    Db& db() { return *db_; }

    void exec(const std::string& sql) {
        auto writer = db_->lock_writer();
        auto done = writer->execute(sql);
        ASSERT_TRUE(done) << db_error_text(done.error()) << " in " << sql;
    }

    std::int64_t query = 0;

  private:
    static std::string fmt_watched(std::int64_t app, std::int64_t since) {
        return "INSERT INTO watched (app_id,since) VALUES (" + std::to_string(app) + "," +
               std::to_string(since) + ");";
    }

    // An answer of the given store ids at the clock's time.
    void store(const std::vector<std::uint64_t>& keys) {
        SearchAnswer answer;
        answer.at = clock_.now_secs();
        for (const auto key : keys) {
            core::AppInfo app;
            app.store = core::Store::ios;
            app.key = std::to_string(key);
            app.name = "App " + app.key;
            answer.apps.push_back(std::move(app));
        }
        auto stored = store_search_answer(*db_, query, answer);
        ASSERT_TRUE(stored) << db_error_text(stored.error());
    }

    velmora::testing::TempDir dir_;
    std::optional<velmora::testing::ScopedTimeZone> zone_;
    core::ManualClock clock_;
    std::shared_ptr<Db> db_;
};

}  // namespace velmora::db::testing_support
