// The upgrade of an older file, killed at every step that changes a file: the next start always
// upgrades the file whole and keeps a sound safety copy of the file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "velmora/db/foundation/backups.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/schema.hpp"
#include "velmora/testing/crash_points.hpp"
#include "velmora/testing/folder_names.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ChildRun;
using velmora::testing::names_in;
using velmora::testing::TempDir;

constexpr int kRows = 300;

VELMORA_CRASH_CHILD(upgrade) {
    return open_db(args.at(0)) ? 0 : 1;
}

// A file of `version` with `kRows` keywords, each with a search whose latest answer's own check
// is on day 100, before another answer's check on day 101 (a move west between the two).
void make_old_file(const fs::path& path, std::int64_t version) {
    auto w = open_connection(path.string(), false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(upgrade_schema(*w, 0, version));
    ASSERT_TRUE(w->execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO keywords (id, text, norm) SELECT i, 'keyword ' || i, 'keyword ' || i FROM n;"
        "INSERT INTO queries (id, keyword_id, country, platform) SELECT id, id, 'us', 'iphone' "
        "FROM keywords;"
        "INSERT INTO latest (query_id, at, total, apps, top) SELECT id, 101 * 86400 + 3600, 2, "
        "x'0102', '[]' FROM queries;"
        "INSERT INTO checks SELECT id, 100, 2, NULL, 1, x'0102' FROM queries;"
        "INSERT INTO checks SELECT id, 101, 1, NULL, 1, x'03' FROM queries;"));
}

std::int64_t keywords_in(Connection& c) {
    return c.query_one<std::int64_t>("SELECT count(*) FROM keywords WHERE text = 'keyword ' || id")
        .value();
}

// What a start finds after the kill: the file upgraded with every row, each latest answer with
// the day of its own check, and beside it the safety copy of version `from`, sound, with every
// row; nothing else once the database is closed.
void expect_upgraded_with_a_sound_copy(const fs::path& dir, std::int64_t from) {
    const fs::path path = dir / "velmora.db";
    const fs::path copy = dir / "velmora.before-v7.db";
    {
        auto db = open_db(path.string());
        ASSERT_TRUE(db) << db_error_debug(db.error());
        auto r = read_connection(**db);
        EXPECT_EQ(user_version(*r).value(), kSchemaVersion);
        EXPECT_EQ(keywords_in(*r), kRows);
        EXPECT_EQ(r->query_one<std::int64_t>("SELECT count(*) FROM latest WHERE day = 100").value(),
                  kRows);
    }
    auto verified = verify_backup(copy.string());
    ASSERT_TRUE(verified) << db_error_debug(verified.error());
    {
        auto c = open_connection(copy.string(), true);
        ASSERT_TRUE(c);
        EXPECT_EQ(user_version(*c).value(), from);
        EXPECT_EQ(keywords_in(*c), kRows);
        EXPECT_EQ(c->query_one<std::int64_t>("SELECT count(*) FROM latest").value(), kRows);
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"velmora.before-v7.db", "velmora.db"}));
}

// From a file several steps old, and from one a step old (the step that keeps the latest answers'
// days alone, with its rebuild of the derived tables).
TEST(UpgradeCrashTest, EveryKillLeavesAnUpgradeTheNextStartFinishesWithASoundCopy) {
    for (const std::int64_t from : {std::int64_t{2}, kSchemaVersion - 1}) {
        SCOPED_TRACE(from);
        TempDir dir;
        const fs::path data = dir / "data";
        const auto steps = velmora::testing::for_each_kill_point(
            "upgrade", {(data / "velmora.db").string()}, {.under = data},
            [&] {
                fs::remove_all(data);
                fs::create_directories(data);
                make_old_file(data / "velmora.db", from);
            },
            [&](const ChildRun& run) {
                SCOPED_TRACE(run.trace());
                expect_upgraded_with_a_sound_copy(data, from);
            });
        EXPECT_GT(steps, 5u);
    }
}

}  // namespace
}  // namespace velmora::db
