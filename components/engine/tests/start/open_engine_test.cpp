/*
 * Checks what opening an engine does with the data folder it is given: empty, marked for deletion
 * or restore, holding an older, newer or broken database, or closed to writing. A test prepares
 * files or secrets first, then opens the engine through the fixture and looks at the engine, the
 * files and the secrets. Where state has to survive a restart, the first engine lives in an inner
 * scope, so that it is released before the second one opens the same folder. The fixture's folder
 * and secret store outlive both, which is what makes the second open see the first one's work.
 */
#include "velmora/engine/start/open_engine.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "host/support/engine_fixture.hpp"
#include "velmora/core/text/base64.hpp"
#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/foundation/schema.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/secrets.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;

using velmora::testing::file_text;

// Replaces whatever the file held. Binary mode keeps the bytes as given, which matters where file
// contents are compared. The parent folder must exist already, because a stream does not create
// it.
void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Makes a database file of the given schema version without the engine.
void make_database(const fs::path& path, std::int64_t version) {
    // SQLite creates a missing file but not a missing folder, so the folder has to come first.
    fs::create_directories(path.parent_path());
    auto conn = db::open_connection(path.string(), false);
    ASSERT_TRUE(conn);
    // Up to version 7 the real schema steps run from 0, so the file has the tables of that
    // version. Above 7 only the version number is written: a file made with 8 claims a newer
    // schema but has no tables.
    if (version <= 7) {
        ASSERT_TRUE(db::upgrade_schema(*conn, 0, version));
    } else {
        ASSERT_TRUE(db::set_user_version(*conn, version));
    }
}

// Reads through a read connection of the engine's own database, so it shows the version the open
// left behind, not one remembered in memory.
std::int64_t version_of(db::Db& db) {
    auto reader = db::read_connection(db);
    return *db::user_version(*reader);
}

class OpenEngineTest : public EngineFixture {};

TEST_F(OpenEngineTest, AnEmptyFolderGivesANewDatabaseDefaultsAndTwoSecrets) {
    // Declared outside the scope so that the values of the first engine can be compared after it
    // is gone.
    std::string token;
    std::string device_id;
    {
        auto engine = open_ok();
        ASSERT_TRUE(engine);
        EXPECT_EQ(version_of(*engine->db), 7);
        auto reader = db::read_connection(*engine->db);
        EXPECT_EQ(*reader->query_one<std::string>("PRAGMA journal_mode"), "wal");
        // The safety copy belongs to an upgrade, and a new database has no earlier data to copy.
        EXPECT_FALSE(fs::exists(data_dir() / "velmora.before-v7.db"));
        EXPECT_EQ(settings_snapshot(*engine), default_settings());
        EXPECT_FALSE(engine->paused);
        EXPECT_TRUE(engine->online);
        EXPECT_FALSE(engine->on_battery);
        EXPECT_FALSE(engine->run_active);
        EXPECT_TRUE(engine->slowed.empty());
        // 43 characters is the length of 32 bytes in base64 without padding: 256 bits at 6 bits a
        // character make 42.67, rounded up.
        EXPECT_EQ(engine->ai_token.size(), 43u);
        EXPECT_EQ(secrets->read_secret("ai-token"), engine->ai_token);
        auto device = secrets->read_secret("device");
        ASSERT_TRUE(device);
        EXPECT_EQ(device->size(), 43u);
        // The device seed and the token must be two separate values, although they have the same
        // length.
        EXPECT_NE(*device, engine->ai_token);
        EXPECT_EQ(engine->device_id.size(), 43u);
        EXPECT_EQ(engine->service_url, "https://service.invalid");
        EXPECT_TRUE(engine->service);
        token = engine->ai_token;
        device_id = engine->device_id;
    }
    // The second open finds the database and both secrets of the first. Token and device id must
    // be read back rather than made anew, and the count of 2 shows that no further entry was
    // added.
    auto again = open_ok();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ai_token, token);
    EXPECT_EQ(again->device_id, device_id);
    EXPECT_EQ(secrets->size(), 2u);
}

TEST_F(OpenEngineTest, TheDeviceKeySignsWithTheStoredSeed) {
    // A fixed seed, 7 followed by 31 zero bytes, lets the test work out the expected key pair by
    // itself.
    std::array<unsigned char, 32> seed{};
    seed[0] = 7;
    secrets->put("device", core::base64_encode(seed, core::Base64Form::url));
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    const DeviceKey expected = device_key_from_seed(seed.data());
    EXPECT_EQ(engine->device_key.public_key, expected.public_key);
    // The device id is nothing but the public key in URL base64, so it follows from the stored
    // seed and stays the same as long as the seed does.
    EXPECT_EQ(engine->device_id, core::base64_encode(expected.public_key, core::Base64Form::url));
}

TEST_F(OpenEngineTest, AnUnusableDeviceEntryGivesAKeyForThisProcessOnly) {
    // The spaces alone keep this text from being the base64 of a 32-byte seed.
    secrets->put("device", "not base64 of 32 bytes");
    std::string first;
    {
        auto engine = open_ok();
        first = engine->device_id;
    }
    // The entry is still unusable, so this open makes another key, and the id differs from the
    // first one.
    auto engine = open_ok();
    EXPECT_NE(engine->device_id, first);
    // The unusable entry is left as it was, not replaced by the new seed. That is why the key
    // lasts no longer than its engine.
    EXPECT_EQ(secrets->read_secret("device"), "not base64 of 32 bytes");
}

TEST_F(OpenEngineTest, ADeleteMarkerRemovesTheDatabaseAndItsCompanions) {
    {
        auto engine = open_ok();
        // A value that can be recognised later: if it is still readable after the deletion, the
        // old database was kept.
        ASSERT_TRUE(db::write_setting_number(*engine->db, "planned_at", 5));
    }
    // Written once the first engine is released, so that SQLite's own handling of these two files
    // cannot interfere.
    write_file(db_file().string() + "-wal", "x");
    write_file(db_file().string() + "-shm", "x");
    // The copies of the user's data kept beside the database go with it; backups, files of other
    // names and what is not in the data folder stay.
    const std::vector<std::pair<std::string, bool>> files = {
        {"velmora.before-v6.db", false},
        {"velmora.before-v6.db-journal", false},
        {"velmora.before-v6.part", false},
        {"velmora.before-v6.part-wal", false},
        {"velmora.before-restore.db", false},
        {"velmora.before-restore.db-wal", false},
        {"velmora.before-restore.db-shm", false},
        {"velmora.before-restore-1.db", false},
        {"velmora.before-restore-12.db", false},
        {"velmora.before-restore-12.db-wal", false},
        {"velmora.before-restore-x.db", true},
        {"velmora.before-v.db", true},
        {"velmora.before-v6.txt", true},
        {"other.before-v6.db", true},
        {"other.before-restore.db", true},
        {"velmora.before-restore.db.txt", true},
        {"Velmora 2025-03-04 061502 (before deleting everything).db", true},
        {"backups/Velmora 2025-03-04 061502 (before deleting everything).db", true},
        {"backups/velmora.before-restore.db", true},
    };
    fs::create_directories(data_dir() / "backups");
    // The names that go have digits after "before-v", or "before-restore" with an optional number,
    // and a known ending. Each name that stays breaks one part of that: "-x" is no number,
    // "before-v" has no version, ".txt" is another ending, "other" another first word, and
    // "backups" another folder.
    for (const auto& [name, kept] : files) {
        write_file(data_dir() / name, "x");
    }
    // The marker is empty: its presence is enough to ask for the deletion.
    write_file(data_dir() / "delete", "");
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    // The marker has to go as well, or the next start would delete the new database again.
    EXPECT_FALSE(fs::exists(data_dir() / "delete"));
    EXPECT_EQ(db::read_setting_number(*engine->db, "planned_at"), std::nullopt);
    EXPECT_EQ(version_of(*engine->db), 7);
    for (const auto& [name, kept] : files) {
        // Compares both ways, so a file wrongly kept fails just like a file wrongly removed.
        EXPECT_EQ(fs::exists(data_dir() / name), kept) << name;
    }
}

TEST_F(OpenEngineTest, ARestoreMarkerNamingAMissingFileIsTriedOnceAndTheUsersDataOpens) {
    {
        auto engine = open_ok();
        ASSERT_TRUE(db::write_setting_number(*engine->db, "planned_at", 5));
    }
    // The marker's text is the path of the backup to restore. Nothing exists at this path.
    write_file(data_dir() / "restore", (dir.path() / "missing.db").string() + "\n");
    {
        auto engine = open_ok();
        ASSERT_TRUE(engine);
        EXPECT_EQ(db::read_setting_number(*engine->db, "planned_at"), 5);
        // The marker is gone although the restore failed, so later starts do not repeat the
        // attempt.
        EXPECT_FALSE(fs::exists(data_dir() / "restore"));
        EXPECT_EQ(take_start_notice(*engine),
                  "The backup could not be restored because it is not there any more. Your data "
                  "is as it was.");
        // Taking the notice also clears it: the second call on the same engine finds none.
        EXPECT_EQ(take_start_notice(*engine), std::nullopt);
    }
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    EXPECT_EQ(take_start_notice(*engine), std::nullopt);
}

TEST_F(OpenEngineTest, ARestoreMarkerPutsTheBackupInPlace) {
    const fs::path backup = dir.path() / "Velmora 2025-01-01 000000.db";
    // Version 6 is one step behind, so the test sees both the restore and the upgrade that follows
    // it.
    make_database(backup, 6);
    {
        auto conn = db::open_connection(backup.string(), false);
        // The value 77 exists in the backup alone, so reading it later proves which database was
        // opened. The scope closes this connection before the file is restored.
        ASSERT_TRUE(conn->run("INSERT INTO settings VALUES ('planned_at','77')"));
    }
    { auto engine = open_ok(); }
    write_file(data_dir() / "restore", backup.string());
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    EXPECT_EQ(db::read_setting_number(*engine->db, "planned_at"), 77);
    // A backup made before the newest schema step is upgraded as it opens.
    EXPECT_EQ(version_of(*engine->db), 7);
    // The backup is copied into place, not moved, so it can be restored again.
    EXPECT_TRUE(fs::exists(backup));
}

TEST_F(OpenEngineTest, RefusedFiles) {
    struct Case {
        const char* name;
        // Puts the file to be refused at the database's path, creating the data folder itself.
        std::function<void()> make;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"version 8", [&] { make_database(db_file(), 8); }, "DATA_TOO_NEW"},
        {"garbage",
         [&] {
             fs::create_directories(data_dir());
             // 8192 bytes of "g" lack the header that a SQLite file begins with.
             write_file(db_file(), std::string(8192, 'g'));
         },
         "DATA_DAMAGED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the folder so that nothing of the case before, such as a companion file, affects
        // this one.
        fs::remove_all(data_dir());
        c.make();
        // The whole content is kept for comparison: a refused file must stay byte for byte what it
        // was, so that another program version or a repair can still use it.
        const std::string before = file_text(db_file());
        auto engine = open();
        ASSERT_FALSE(engine);
        EXPECT_EQ(engine.error().code, c.code);
        EXPECT_EQ(file_text(db_file()), before);
    }
}

// The open's error code and detail, from a child process that cannot write `folder`: the
// child of root runs as "nobody", for whom a folder of mode 0555 is closed as for any user.
std::pair<std::string, std::string> open_without_writing(
    const fs::path& folder, const std::function<ApiResult<std::shared_ptr<Engine>>()>& open) {
    if (::geteuid() == 0) {
        // As root, the files are handed to user 65534 first, since the child will run under that
        // id and must be able to read them.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            EXPECT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
        // The recursive iterator yields what is inside the folder but not the folder itself.
        EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    // Replaces the mode with 0555: everyone may list and enter the folder, and nobody may create a
    // file in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    // The child has its own copy of memory after the fork, so its result has to come back through
    // a pipe.
    int fds[2];
    if (::pipe(fds) != 0)
        return {"pipe", std::strerror(errno)};
    // The child leaves through _exit alone. A normal return would run the rest of the test and the
    // fixture's clean-up a second time, on the same folder.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The groups go first and the user id last: once the process is no longer root, it may not
        // change its groups any more.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        auto engine = open();
        // The code stands on the first line and the detail after it. The detail may be missing,
        // which gives an empty second part.
        const std::string text =
            engine ? std::string("opened\n")
                   : engine.error().code + "\n" + engine.error().detail.value_or("");
        // Exit status 0 means that the whole text was written, 3 that it was not, and 2 above that
        // root's rights could not be dropped.
        const auto written = ::write(fds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    // Ends when no writer is left, which is why the parent closes its own writing end first. With
    // that end open, the read would wait for ever.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Gives the owner's rights back, so that the folder can be emptied and removed afterwards.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto line = text.find('\n');
    // Without a line break the whole text is taken as the code, and the detail is empty.
    return {text.substr(0, line), line == std::string::npos ? "" : text.substr(line + 1)};
}

TEST_F(OpenEngineTest, AFolderThatCannotBeWrittenIsNamed) {
    // The temp folder itself is only its owner's.
    fs::permissions(dir.path(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    for (const bool with_database : {false, true}) {
        SCOPED_TRACE(with_database ? "a database in it" : "an empty folder");
        fs::remove_all(data_dir());
        fs::create_directories(data_dir());
        if (with_database) {
            // The engine is released at the end of this statement and leaves its database in the
            // folder.
            ASSERT_TRUE(open_ok());
        }
        const auto [code, detail] = open_without_writing(data_dir(), [this] { return open(); });
        EXPECT_EQ(code, "INTERNAL");
        // The detail names the folder, with or without a database in it, so the user learns which
        // one to change.
        EXPECT_EQ(detail, "the data folder " + data_dir().string() + " cannot be written");
    }
}

TEST_F(OpenEngineTest, AnOlderDatabaseIsUpgradedAfterOneSafetyCopy) {
    // Version 3 needs four steps to reach 7, enough to show that the copy is not made once for
    // each step.
    make_database(db_file(), 3);
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    EXPECT_EQ(version_of(*engine->db), 7);
    // The copy is named after the version it was made for, 7, not after the version 3 that it
    // holds.
    EXPECT_TRUE(fs::exists(data_dir() / "velmora.before-v7.db"));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(data_dir())) {
        // The comparison adds 1 for a matching name and 0 otherwise. It also counts an unfinished
        // ".part" file, so a total of 1 means that none was left.
        files += entry.path().filename().string().find("before-v") != std::string::npos;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(OpenEngineTest, StoredStateComesBack) {
    {
        auto engine = open_ok();
        db::Db& db = *engine->db;
        ASSERT_TRUE(db::enqueue_jobs(
            db,
            {db::NewJob{"search", "search:1", core::JobSource::apple_search, {}, 0, {}},
             db::NewJob{"page", "page:2", core::JobSource::apple_page, {}, 0, {}}},
            db::RunChoice::automatic));
        // Claims the search job and never finishes it, as if the process had ended in the middle
        // of the work.
        auto claimed = db::claim_job(db, core::JobSource::apple_search);
        ASSERT_TRUE(claimed && *claimed);
        ASSERT_TRUE(db::save_setting_value(db, "paused", true));
        ASSERT_TRUE(
            db::save_setting_value(db, "slowed", nlohmann::json::parse(R"({"play":[5000,2]})")));
        auto custom = default_settings();
        custom.apps_every = 45;  // stored out of range: normalised at open
        custom.country = "DE";
        // Writes the settings text straight to the table, so that the 45 reaches storage
        // unchanged.
        ASSERT_TRUE(db::write_transaction(db, [&](db::WriteTx& w) {
            return db::upsert_setting(w, "settings", stored_settings_text(custom));
        }));
    }
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->paused);
    ASSERT_EQ(engine->slowed.size(), 1u);
    EXPECT_EQ(engine->slowed.at("play"), (SlowedEntry{5000, 2}));
    // Two unfinished jobs are stored, so the run counts as active again, unlike in a new database.
    EXPECT_TRUE(engine->run_active);
    auto snapshot = settings_snapshot(*engine);
    // The stored 45 comes back as 30, while the valid country beside it is kept.
    EXPECT_EQ(snapshot.apps_every, 30);
    EXPECT_EQ(snapshot.country, "DE");
    auto reader = db::read_connection(*engine->db);
    auto jobs = reader->query_all<std::string, std::int64_t>(
        "SELECT state, attempts FROM jobs ORDER BY id");
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 2u);
    // The first row is the claimed search job. It is queued again with no attempt counted, so the
    // interruption costs it nothing.
    EXPECT_EQ((*jobs)[0], std::make_tuple(std::string("queued"), std::int64_t{0}));
}

TEST_F(OpenEngineTest, UnreadableStoredStateGivesTheDefaults) {
    {
        auto engine = open_ok();
        ASSERT_TRUE(db::write_transaction(*engine->db, [&](db::WriteTx& w) -> db::DbResult<void> {
            // The three texts are unusable in different ways: here valid JSON is followed by a
            // stray "x", "paused" is a number where a boolean belongs, and "slowed" is a list
            // where an object keyed by source belongs. TRY leaves at the first write that fails.
            TRY(db::upsert_setting(w, "settings", R"({"appsEvery":3}x)"));
            TRY(db::upsert_setting(w, "paused", "1"));
            return db::upsert_setting(w, "slowed", "[1,2]");
        }));
    }
    auto engine = open_ok();
    EXPECT_EQ(settings_snapshot(*engine), default_settings());
    EXPECT_FALSE(engine->paused);
    EXPECT_TRUE(engine->slowed.empty());
    // The stored text stays until the next change.
    EXPECT_EQ(db::read_setting_text(*engine->db, "settings")->value(), R"({"appsEvery":3}x)");
}

}  // namespace
}  // namespace velmora::engine
