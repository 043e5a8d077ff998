// A restore carried out at the start, killed at every step that changes a file: the next start
// always ends with the whole backup in place and the user's data, with every row its log held, as
// the kept copy beside it; a start that is itself killed while it finishes is finished by the one
// after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/engine_fixture.hpp"
#include "velmora/db/foundation/backups.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/testing/crash_points.hpp"
#include "velmora/testing/folder_names.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;
using velmora::testing::ChildRun;
using velmora::testing::names_in;

// The start of the engine on the data folder args[0].
VELMORA_CRASH_CHILD(engine_start) {
    core::ManualClock clock;
    return testing::open_in_child(args.at(0), clock) ? 0 : 1;
}

std::vector<std::string> keywords_of(db::Connection& c) {
    auto rows = c.query_all<std::string>("SELECT text FROM keywords ORDER BY text");
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
}

std::vector<std::string> numbered(const std::string& what, int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) {
        out.push_back(what + " " + std::to_string(i));
    }
    return out;
}

void copy_folder(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

class RestoreCrashTest : public EngineFixture {
  protected:
    void SetUp() override {
        // The backup: 3 rows.
        const fs::path source = dir / "source";
        fs::create_directories(source);
        {
            auto db = db::open_db((source / "velmora.db").string()).value();
            for (const auto& k : numbered("backup", 3)) {
                ASSERT_TRUE(insert(*db, k));
            }
        }
        fs::copy_file(source / "velmora.db", backup);

        // The user's file after a crash: 4 rows in the file, 2 more in its log.
        fs::create_directories(snapshot);
        { ASSERT_TRUE(db::open_db((source / "user.db").string())); }
        {
            auto c = db::open_connection((source / "user.db").string(), false).value();
            ASSERT_TRUE(c.execute("PRAGMA wal_autocheckpoint=0"));
            for (const auto& k : numbered("user", 6)) {
                ASSERT_TRUE(c.run("INSERT INTO keywords (text, norm) VALUES (?1, ?1)", k));
                if (k == "user 4") {
                    ASSERT_TRUE(c.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
                }
            }
            fs::copy_file(source / "user.db", snapshot / "velmora.db");
            fs::copy_file(source / "user.db-wal", snapshot / "velmora.db-wal");
        }
        {
            // The file alone holds only the first 4.
            fs::copy_file(snapshot / "velmora.db", source / "alone.db");
            auto c = db::open_connection((source / "alone.db").string(), true).value();
            ASSERT_EQ(keywords_of(c), numbered("user", 4));
        }
        std::ofstream(snapshot / "restore", std::ios::binary) << backup.string();
    }

    static db::DbResult<void> insert(db::Db& db, const std::string& text) {
        return db::write_transaction(db, [&](db::WriteTx& w) -> db::DbResult<void> {
            TRY(w.run("INSERT INTO keywords (text, norm) VALUES (?1, ?1)", text));
            return {};
        });
    }

    // What every kill must come to at the next start: the backup in place, the user's data kept.
    void expect_restored_with_the_users_data_kept() {
        {
            auto engine = open();
            ASSERT_TRUE(engine) << api_error_text(engine.error());
            EXPECT_EQ(keywords_of(*db::read_connection(*(*engine)->db)), numbered("backup", 3));
        }
        EXPECT_EQ(names_in(data_dir()), (std::vector<std::string>{"velmora.before-restore.db",
                                                                  "velmora.db", "velmora.lock"}));
        const fs::path kept = data_dir() / "velmora.before-restore.db";
        ASSERT_TRUE(db::verify_backup(kept.string()));
        {
            auto c = db::open_connection(kept.string(), true).value();
            EXPECT_EQ(keywords_of(c), numbered("user", 6));
        }
        EXPECT_TRUE(db::verify_backup(backup.string()));
    }

    fs::path backup = dir / "Velmora 2025-01-01 000000.db";
    fs::path snapshot = dir / "snapshot";
};

TEST_F(RestoreCrashTest, EveryKillOfTheRestoringStartEndsRestoredWithTheUsersDataKept) {
    // The states a kill leaves once the user's file is set aside, for the second round.
    std::vector<fs::path> set_aside;
    const auto steps = velmora::testing::for_each_kill_point(
        "engine_start", {data_dir().string()}, {.under = data_dir()},
        [&] { copy_folder(snapshot, data_dir()); },
        [&](const ChildRun& run) {
            SCOPED_TRACE(run.trace());
            if (fs::exists(data_dir() / "velmora.db.set-aside")) {
                set_aside.push_back(dir / ("after-" + std::to_string(run.kill_at)));
                copy_folder(data_dir(), set_aside.back());
            }
            expect_restored_with_the_users_data_kept();
        });
    EXPECT_GT(steps, 10u);
    ASSERT_FALSE(set_aside.empty());

    // The start that finishes such a restore, killed at each of its steps in turn.
    for (const fs::path& state : set_aside) {
        SCOPED_TRACE(state.filename().string());
        velmora::testing::for_each_kill_point(
            "engine_start", {data_dir().string()}, {.under = data_dir()},
            [&] { copy_folder(state, data_dir()); },
            [&](const ChildRun& run) {
                SCOPED_TRACE(run.trace());
                expect_restored_with_the_users_data_kept();
            });
    }
}

}  // namespace
}  // namespace velmora::engine
