// One program at a time on a data folder: starts of other processes (and a second open in the
// same one) wait for the lock and are then refused; two starts made at the same moment, whatever
// the folder holds for them to do, end with one whole database and the user's data kept.
#include "velmora/engine/host/data_folder_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "support/engine_fixture.hpp"
#include "velmora/db/foundation/backups.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/schema.hpp"
#include "velmora/engine/host/backups.hpp"
#include "velmora/testing/crash_points.hpp"

extern char** environ;

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;
using velmora::testing::file_text;

constexpr int kRefused = 3;  // a child's exit status when the folder is in use

int open_and_tell(const std::string& data) {
    core::ManualClock clock;
    auto engine = open_engine(data, nullptr, nullptr, nullptr, testing::test_environment(clock));
    if (!engine) {
        std::printf("%s\n", api_error_text(engine.error()).c_str());
        return engine.error().code == api_code::data_in_use ? kRefused : 1;
    }
    std::printf("opened\n");
    return 0;
}

// A start of the engine on the data folder args[0] at the moment args[1] (nanoseconds of the
// monotonic clock, which all processes share), as `velmora-api call status` starts one.
VELMORA_CRASH_CHILD(start_at) {
    const long long at = std::stoll(args.at(1));
    const timespec when{static_cast<time_t>(at / 1'000'000'000),
                        static_cast<long>(at % 1'000'000'000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
    return open_and_tell(args.at(0));
}

// An engine on the data folder args[0] that stays open until the process is killed.
VELMORA_CRASH_CHILD(hold_folder) {
    core::ManualClock clock;
    auto engine =
        open_engine(args.at(0), nullptr, nullptr, nullptr, testing::test_environment(clock));
    if (!engine) {
        std::printf("%s\n", api_error_text(engine.error()).c_str());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}

// A process started beside the test, its output in a file; killed when dropped.
class Child {
  public:
    Child(const std::string& program, std::vector<std::string> args, const fs::path& output)
        : output_(output) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    // This test program again, running the child `name`.
    static Child test_child(const std::string& name, std::vector<std::string> args,
                            const fs::path& output) {
        args.insert(args.begin(), {"--crash-child", name});
        return Child("/proc/self/exe", std::move(args), output);
    }
    Child(Child&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), output_(std::move(other.output_)) {}
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    bool started() const { return pid_ > 0; }
    // Its exit status (128 + the signal that ended it).
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }
    std::string output() const { return file_text(output_); }
    // Waits (up to a minute) until its output holds `text`.
    bool wait_for(std::string_view text) const {
        for (int i = 0; i < 3000; ++i) {
            if (output().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    pid_t pid_ = -1;
    fs::path output_;
};

long long monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        out.insert(e.path().filename().string());
    }
    return out;
}

std::vector<std::string> numbered(const std::string& what, int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) {
        out.push_back(what + " " + std::to_string(i));
    }
    return out;
}

// The keywords of the database at `path`, read without changing it.
std::vector<std::string> keywords_in(const fs::path& path) {
    auto c = db::open_connection(path.string(), true);
    if (!c) {
        return {"cannot be opened: " + db::db_error_debug(c.error())};
    }
    auto rows = c->query_all<std::string>("SELECT text FROM keywords ORDER BY text");
    return rows ? *rows : std::vector<std::string>{"cannot be read"};
}

std::int64_t version_of(const fs::path& path) {
    auto c = db::open_connection(path.string(), true);
    return c ? db::user_version(*c).value_or(-1) : -1;
}

// A database at `path` of schema version `version` holding `keywords`.
void make_database(const fs::path& path, std::int64_t version,
                   const std::vector<std::string>& keywords) {
    fs::create_directories(path.parent_path());
    auto c = db::open_connection(path.string(), false);
    ASSERT_TRUE(c);
    ASSERT_TRUE(db::upgrade_schema(*c, 0, version));
    for (const auto& k : keywords) {
        ASSERT_TRUE(c->run("INSERT INTO keywords (text, norm) VALUES (?1, ?1)", k));
    }
}

class DataFolderLockTest : public EngineFixture {
  protected:
    ApiResult<std::shared_ptr<Engine>> open_waiting(std::chrono::milliseconds wait) {
        auto env = environment();
        env.folder_wait = wait;
        return open_engine(data_dir(), nullptr, nullptr, nullptr, env);
    }

    static void expect_in_use(const ApiResult<std::shared_ptr<Engine>>& opened) {
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, "DATA_IN_USE");
        EXPECT_EQ(opened.error().message,
                  "Velmora is already using this data folder in another program.");
    }
};

TEST_F(DataFolderLockTest, ASecondOpenWaitsForTheFirstAndIsRefusedWhileItLives) {
    auto first = open_ok();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->folder_lock.held());
    const auto asked = std::chrono::steady_clock::now();
    auto second = open_waiting(std::chrono::milliseconds(300));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
    expect_in_use(second);
    // A wait that outlasts the first engine gets the folder.
    std::jthread drop([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        first.reset();
    });
    auto third = open_waiting(std::chrono::seconds(30));
    ASSERT_TRUE(third) << api_error_text(third.error());
    EXPECT_TRUE((*third)->folder_lock.held());
}

TEST_F(DataFolderLockTest, AnEngineInAnotherProcessHoldsTheFolderUntilItIsKilled) {
    auto holder = Child::test_child("hold_folder", {data_dir().string()}, dir / "holder.out");
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.wait_for("held")) << holder.output();
    expect_in_use(open_waiting(std::chrono::milliseconds(200)));
    holder.kill();
    auto opened = open_waiting(std::chrono::seconds(5));
    ASSERT_TRUE(opened) << api_error_text(opened.error());
}

TEST_F(DataFolderLockTest, AProgramStartedWhileTheLockIsHeldDoesNotHoldIt) {
    // As the shell starts programs (a file manager, a link opener) and re-executes itself to
    // restart: whatever it starts must not keep the folder once the engine is gone.
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    Child started("/bin/sleep", {"60"}, dir / "sleep.out");
    ASSERT_TRUE(started.started());
    engine.reset();
    auto opened = open_waiting(std::chrono::milliseconds(500));
    ASSERT_TRUE(opened) << api_error_text(opened.error());
}

TEST_F(DataFolderLockTest, TheRescueDoesNotRestoreWhileAnotherProgramHasTheFolder) {
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    auto made = make_backup(*engine, "");
    ASSERT_TRUE(made) << api_error_text(made.error());
    const auto before = names_in(data_dir());
    auto refused = rescue_backups(data_dir(), *made, clock, std::chrono::milliseconds(200));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "DATA_IN_USE");
    EXPECT_EQ(names_in(data_dir()), before);
    engine.reset();
    ASSERT_TRUE(rescue_backups(data_dir(), *made, clock, std::chrono::milliseconds(200)));
}

// Two starts at the same moment (the second up to 40 ms later), round after round, on a folder
// with work pending for the start.
class TwoStartsTest : public EngineFixture {
  protected:
    struct Pending {
        const char* name;
        std::function<void()> prepare;          // the folder before the starts
        std::function<void(int round)> expect;  // the folder after them
    };

    void run_rounds(const Pending& pending, int rounds) {
        SCOPED_TRACE(pending.name);
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            fs::remove_all(data_dir());
            pending.prepare();
            const long long at = monotonic_ns() + 800'000'000;
            const long long later = (round % 9) * 5'000'000;  // 0 to 40 ms
            std::vector<Child> starts;
            starts.push_back(Child::test_child(
                "start_at", {data_dir().string(), std::to_string(at)}, dir / "first.out"));
            starts.push_back(Child::test_child(
                "start_at", {data_dir().string(), std::to_string(at + later)}, dir / "second.out"));
            int opened = 0;
            for (auto& start : starts) {
                ASSERT_TRUE(start.started());
                const int status = start.wait();
                // Each start opens its engine, or is refused as the folder is in use; nothing
                // else (a damaged file that is not, a file that went missing).
                EXPECT_TRUE(status == 0 || status == kRefused) << status << ": " << start.output();
                opened += status == 0 ? 1 : 0;
            }
            EXPECT_GE(opened, 1);
            pending.expect(round);
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }

    const std::vector<std::string> users_rows = numbered("user", 5);
    const std::vector<std::string> backup_rows = numbered("backup", 3);
    fs::path backup = dir / "Velmora 2025-01-01 000000.db";
};

constexpr int kRounds = 12;

TEST_F(TwoStartsTest, ARestoreIsDoneOnceAndTheUsersFileIsKept) {
    make_database(backup, db::kSchemaVersion, backup_rows);
    run_rounds({"restore",
                [&] {
                    make_database(db_file(), db::kSchemaVersion, users_rows);
                    std::ofstream(data_dir() / "restore", std::ios::binary) << backup.string();
                },
                [&](int) {
                    EXPECT_EQ(names_in(data_dir()),
                              (std::set<std::string>{"velmora.db", "velmora.before-restore.db",
                                                     "velmora.lock"}));
                    EXPECT_EQ(keywords_in(db_file()), backup_rows);
                    EXPECT_EQ(keywords_in(data_dir() / "velmora.before-restore.db"), users_rows);
                    EXPECT_TRUE(db::verify_backup(backup.string()));
                }},
               kRounds);
}

TEST_F(TwoStartsTest, AnUpgradeIsDoneOnceAndItsSafetyCopyIsWhole) {
    const std::string copy_name = "velmora.before-v" + std::to_string(db::kSchemaVersion) + ".db";
    run_rounds({"upgrade", [&] { make_database(db_file(), 2, users_rows); },
                [&](int) {
                    EXPECT_EQ(names_in(data_dir()),
                              (std::set<std::string>{"velmora.db", copy_name, "velmora.lock"}));
                    EXPECT_EQ(version_of(db_file()), db::kSchemaVersion);
                    EXPECT_EQ(keywords_in(db_file()), users_rows);
                    const fs::path copy = data_dir() / copy_name;
                    EXPECT_TRUE(db::verify_backup(copy.string()));
                    EXPECT_EQ(version_of(copy), 2);
                    EXPECT_EQ(keywords_in(copy), users_rows);
                }},
               kRounds);
}

TEST_F(TwoStartsTest, ADeletionLeavesOneNewEmptyDatabaseAndTheSafetyBackup) {
    const std::string safety = "Velmora 2025-01-01 000000 (before deleting everything).db";
    run_rounds({"delete",
                [&] {
                    make_database(db_file(), db::kSchemaVersion, users_rows);
                    make_database(data_dir() / "backups" / safety, db::kSchemaVersion, users_rows);
                    make_database(data_dir() / "velmora.before-restore.db", db::kSchemaVersion,
                                  users_rows);
                    std::ofstream(data_dir() / "delete").close();
                },
                [&](int) {
                    EXPECT_EQ(names_in(data_dir()),
                              (std::set<std::string>{"velmora.db", "backups", "velmora.lock"}));
                    EXPECT_EQ(version_of(db_file()), db::kSchemaVersion);
                    EXPECT_EQ(keywords_in(db_file()), std::vector<std::string>{});
                    EXPECT_EQ(keywords_in(data_dir() / "backups" / safety), users_rows);
                }},
               kRounds);
}

}  // namespace
}  // namespace velmora::engine
