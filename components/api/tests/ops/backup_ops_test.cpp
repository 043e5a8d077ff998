/*
 * Exercises listing, making and restoring backups and deleting the data through the API, then
 * checks both the answers and the files left under the data folder. A restore or a delete shows up
 * as a marker file while the open database stays in use. The damage tests use the sqlite3 shell to
 * find a table's root page and overwrite its start. For the live database the order matters:
 * close_engine() first, then the shell and the damage, then open_data_folder() before the next
 * operation. The fixture fixes the clock and the time zone, because backup names are made from
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../api_fixture.hpp"

namespace velmora::api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs `sql` with the sqlite3 shell on the database at `file`; answers what it printed, or
// none when the shell failed (its output then goes to the test's log).
std::optional<std::string> sqlite3_shell(const fs::path& file, const std::string& sql) {
    // The SQL goes through a file rather than the command line, so quotes in it, such as those
    // around the name in damage_table(), do not meet the shell's own quoting.
    const fs::path script = file.parent_path() / "shell-script.sql";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the script before the shell reads it.
    std::ofstream(script, std::ios::binary) << sql;
    const std::string command =
        "sqlite3 -batch '" + file.string() + "' < '" + script.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        output += buffer.data();
    const int status = ::pclose(pipe);
    // The script lies beside the database. For a backup that is the backup folder, where
    // backup_files() would otherwise list it.
    fs::remove(script);
    if (status != 0) {
        ADD_FAILURE() << "sqlite3: " << output;
        return std::nullopt;
    }
    return output;
}

// Damages the first page of `table` in the database at `file` the way a bad disk sector does:
// its page header is overwritten, so SQLite answers "database disk image is malformed" when a
// statement reads it.
void damage_table(const fs::path& file, const std::string& table) {
    const auto page_size = sqlite3_shell(file, "PRAGMA page_size;");
    const auto root =
        sqlite3_shell(file, "SELECT rootpage FROM sqlite_schema WHERE name='" + table + "';");
    // An unknown table prints nothing and still succeeds, so `root` would be an empty text and
    // stoll would throw: the table must exist.
    ASSERT_TRUE(page_size && root);
    // SQLite numbers pages from 1, so root page 5 with pages of 4096 bytes starts at (5 - 1) *
    // 4096 = 16384. stoll stops at the newline the shell prints after the number.
    const std::int64_t at = (std::stoll(*root) - 1) * std::stoll(*page_size);
    // Opening for both reading and writing keeps the contents; writing alone would empty the file.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(at);
    // A b-tree page header takes 8 or 12 bytes, so 16 bytes cover it, and 0xFF is no valid page
    // type.
    const std::string garbage(16, '\xFF');
    out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(out.good());
}

class BackupOpsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        clock.set_now_secs(1'800'000'000);
        if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "the sqlite3 shell is not here (scripts/install-deps)";
    }
    std::string marker(std::string_view name) {
        return velmora::testing::file_text(dir / "data" / name);
    }
    // Closes the engine, so that its database is a plain file that other programs may change.
    void close_engine() {
        // The translation work is waited for after the stop and before the engine is destroyed.
        // engine_ is empty from then on.
        engine::stop_engine(*engine_);
        engine::wait_for_translation(*engine_);
        engine_.reset();
    }
    std::vector<std::string> backup_files() {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir / "data" / "backups"))
            out.push_back(entry.path().filename().string());
        // A directory iterator gives names in no set order, so they are sorted for comparing.
        std::sort(out.begin(), out.end());
        return out;
    }
    velmora::testing::ScopedTimeZone tz{"UTC"};
};

TEST_F(BackupOpsTest, ListMakeAndRestoreByFileName) {
    auto none = ok("backups");
    EXPECT_EQ(none["list"], json::array());
    EXPECT_EQ(none["folder"], (dir / "data" / "backups").string());
    EXPECT_GT(none["size"].get<std::int64_t>(), 0);

    auto made = ok("backup.now")["path"].get<std::string>();
    // 1'800'000'000 is 2027-01-15 08:00:00 in UTC, hence 080000 in the name.
    EXPECT_EQ(fs::path(made).filename(), "Velmora 2027-01-15 080000.db");
    auto listed = ok("backups")["list"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["path"], made);
    EXPECT_EQ(listed[0]["at"], 1'800'000'000);

    EXPECT_EQ(
        fails("backup.restore", json{{"path", "/elsewhere/Velmora 1999-01-01 000000.db"}}).code,
        "NOT_FOUND");
    // The refused restore must not leave a marker.
    EXPECT_FALSE(fs::exists(dir / "data" / "restore"));
    EXPECT_EQ(fails("backup.restore").code, "VALIDATION_FAILED");

    // A minute later, the safety backup gets a later time than the first one and so comes first in
    // the list.
    clock.set_now_secs(1'800'000'060);
    // Just the file name of the given path counts: the folder named here is a wrong one, yet the
    // marker holds the path inside the backup folder.
    EXPECT_TRUE(ok("backup.restore",
                   json{{"path", "/somewhere/else/" + fs::path(made).filename().string()}})
                    .is_null());
    EXPECT_EQ(marker("restore"), made) << "the backup folder's file of that name";
    auto after = ok("backups")["list"];
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0]["path"].get<std::string>().find(" (before restoring)"), std::string::npos);
}

// Deleting leaves a marker and a safety backup; the database itself is still there when the
// operation answers.
TEST_F(BackupOpsTest, DeleteLeavesASafetyCopyAndTheMarker) {
    EXPECT_TRUE(ok("data.delete").is_null());
    EXPECT_TRUE(fs::exists(dir / "data" / "delete"));
    auto listed = ok("backups")["list"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0]["path"].get<std::string>().find(" (before deleting everything)"),
              std::string::npos);
    EXPECT_TRUE(ok("backups")["size"].get<std::int64_t>() > 0) << "the open database stays";
}

TEST_F(BackupOpsTest, ALargeFileWithADamagedPageOffersTheBackups) {
    ok("product.add", json{{"kind", "idea"}, {"name", "Sleep"}, {"countries", {"us"}}});
    // Made before the damage, so it is the healthy copy that must still be alone in the folder at
    // the end.
    const std::string kept = ok("backup.now")["path"];
    close_engine();
    const fs::path file = dir / "data" / "velmora.db";
    // 64 MiB and more: the open does not check the whole file.
    ASSERT_TRUE(sqlite3_shell(
        file, "CREATE TABLE padding(b); INSERT INTO padding VALUES (zeroblob(67108864));"));
    damage_table(file, "products");
    // With a write-ahead log present, SQLite could read an intact copy of the page from it and
    // miss the damage.
    ASSERT_FALSE(fs::exists(dir / "data" / "velmora.db-wal"));
    open_data_folder();

    const std::string damaged = "The data file is damaged. Restore the last backup.";
    for (const char* method : {"boot", "library"}) {
        const auto error = fails(method);
        EXPECT_EQ(error.code, "DATA_DAMAGED") << method;
        EXPECT_EQ(error.message, damaged) << method;
    }
    // A backup of a damaged file fails the same way and leaves nothing in the backup folder.
    clock.set_now_secs(1'800'000'060);
    // The clock has moved on, so a leftover of this attempt would carry another name and show up
    // beside the first backup.
    EXPECT_EQ(fails("backup.now").code, "DATA_DAMAGED");
    EXPECT_EQ(backup_files(), std::vector<std::string>{fs::path(kept).filename().string()});
}

TEST_F(BackupOpsTest, ARestoreOfABackupThatFailsItsCheckIsRefusedAtOnce) {
    ok("product.add", json{{"kind", "idea"}, {"name", "Sleep"}, {"countries", {"us"}}});
    const std::string made = ok("backup.now")["path"];
    damage_table(made, "products");
    clock.set_now_secs(1'800'000'060);

    // The check comes before the safety backup and the marker: a refusal leaves neither behind.
    const auto refused = fails("backup.restore", json{{"path", made}});
    EXPECT_EQ(refused.code, "DATA_DAMAGED");
    EXPECT_EQ(refused.detail, "the backup " + made + " failed its check");
    EXPECT_FALSE(fs::exists(dir / "data" / "restore")) << "the healthy file stays in place";
    EXPECT_EQ(backup_files(), std::vector<std::string>{fs::path(made).filename().string()})
        << "no safety backup for a restore that cannot happen";
    EXPECT_FALSE(ok("boot").is_null()) << "the data in use is untouched";
}

}  // namespace
}  // namespace velmora::api
