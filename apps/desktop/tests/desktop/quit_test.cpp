// What a quit leaves in the data folder: the library whole in velmora.db, with no log beside it,
// so that a copy of that one file (a backup by hand, a move to a new computer) holds everything.
// Quit from the tray, by a signal (the system's shut-down, Ctrl+C in a terminal) and by the
// display going away at a session's end.
#include <gmock/gmock.h>
#include <sqlite3.h>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

// What the data file alone holds, copied away from the files beside it.
struct Library {
    std::int64_t version = -1;
    std::int64_t tables = 0;
    std::int64_t products = 0;
    std::int64_t tracked = 0;
};

std::int64_t count_of(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        n = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return n;
}

// What a copy of the data folder's `velmora.db` holds: the file alone (a backup by hand, a move
// to a new computer), or with SQLite's log beside it, as the next start opens it.
Library read_copy(const Home& home, bool with_log) {
    const auto copy = home.path() / "copy" / "velmora.db";
    std::filesystem::remove_all(copy.parent_path());
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(home.data() / "velmora.db", copy);
    const std::string log = (home.data() / "velmora.db").string() + "-wal";
    if (with_log && std::filesystem::exists(log))
        std::filesystem::copy_file(log, copy.string() + "-wal");
    sqlite3* db = nullptr;
    Library library;
    if (sqlite3_open_v2(copy.c_str(), &db, with_log ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        library.version = count_of(db, "PRAGMA user_version");
        library.tables = count_of(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'");
        library.products = count_of(db, "SELECT count(*) FROM products");
        library.tracked = count_of(db, "SELECT count(*) FROM tracked");
    }
    sqlite3_close(db);
    return library;
}

Library read_alone(const Home& home) {
    return read_copy(home, false);
}

Library read_with_log(const Home& home) {
    return read_copy(home, true);
}

// Waits until the page has added its library: the step's answer, the product's id after
// "library " (its first line, "library asking", comes before any of its calls is made).
bool library_added(const std::filesystem::path& report) {
    return wait_until(
        [&] { return reported_json(read_lines(report), "library ").is_number_integer(); });
}

// The data folder holds the database file and nothing of SQLite's beside it.
void expect_closed(const Home& home) {
    const auto db = home.data() / "velmora.db";
    EXPECT_TRUE(std::filesystem::exists(db));
    EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal")) << "the log is left beside it";
    EXPECT_FALSE(std::filesystem::exists(db.string() + "-shm"));
}

enum class Way { tray, term, interrupt };

std::string name_of(Way way) {
    switch (way) {
        case Way::tray:
            return "the tray's Quit";
        case Way::term:
            return "SIGTERM";
        case Way::interrupt:
            return "SIGINT";
    }
    return {};
}

// Quits `app` the way named; its exit status.
std::optional<int> quit(Process& app, Way way) {
    switch (way) {
        case Way::tray:
            EXPECT_TRUE(click_tray_item("Quit Velmora"));
            break;
        case Way::term:
            ::kill(app.pid(), SIGTERM);
            break;
        case Way::interrupt:
            ::kill(app.pid(), SIGINT);
            break;
    }
    return app.wait_exit(std::chrono::seconds(30));
}

// The app itself, started quietly as at login: what its engine wrote at the start (the schema,
// the queue's reset) is in the file alone after each way of quitting.
TEST(Quit, EachWayOfQuittingLeavesTheDataFileWhole) {
    for (Way way : {Way::tray, Way::term, Way::interrupt}) {
        SCOPED_TRACE(name_of(way));
        Home home;
        Process app(app_path(), {"--quiet"}, home.environment(),
                    artifact_folder() / "quit-output.log");
        // The tray's menu reads the engine's status once the engine runs.
        ASSERT_TRUE(wait_until([] {
            return tray_property("Status").find("<'") != std::string::npos &&
                   click_tray_item("Check everything now");
        })) << "the app did not start";
        EXPECT_EQ(quit(app, way), 0);
        expect_closed(home);
        const Library alone = read_alone(home);
        EXPECT_EQ(alone.version, 7);
        EXPECT_GT(alone.tables, 20);
        EXPECT_EQ(alone.products, 0);
    }
}

// A product with 3,000 keywords added through the window is in the data file alone once the app
// has quit, from the tray or by SIGTERM.
TEST(Quit, ALibraryAddedThroughTheWindowIsInTheDataFileAlone) {
    for (Way way : {Way::tray, Way::term}) {
        SCOPED_TRACE(name_of(way));
        Home home;
        const auto report = home.path() / "report.txt";
        auto env_vars = home.environment();
        env_vars["VELMORA_TEST_REPORT"] = report.string();
        env_vars["VELMORA_TEST_START"] = "velmora://app/index.html?steps=library";
        Process shell(test_shell_path(), {}, env_vars, artifact_folder() / "quit-output.log");
        ASSERT_TRUE(library_added(report)) << read_file(report);
        EXPECT_EQ(quit(shell, way), 0);
        expect_closed(home);
        const Library alone = read_alone(home);
        EXPECT_EQ(alone.products, 1);
        EXPECT_EQ(alone.tracked, 3000);
    }
}

// A quit while the page adds its keywords, with the engine's calls not waited for: the app ends
// at once, without tearing down what the call still running uses, and the next start finds the
// keywords all there or none of them.
TEST(Quit, AQuitWhileALibraryIsAddedLeavesItWholeOrNotAtAll) {
    for (Way way : {Way::tray, Way::term}) {
        SCOPED_TRACE(name_of(way));
        Home home;
        const auto report = home.path() / "report.txt";
        const auto output = home.path() / "output.log";
        auto env_vars = home.environment();
        env_vars["VELMORA_TEST_REPORT"] = report.string();
        env_vars["VELMORA_TEST_START"] = "velmora://app/index.html?steps=library";
        env_vars["VELMORA_TEST_END_WAIT_MS"] = "0";
        Process shell(test_shell_path(), {}, env_vars, output);
        // The product is added (the engine tells the page): its 3,000 keywords go next.
        ASSERT_TRUE(wait_until([&] {
            return has_line_starting(read_lines(report), R"(event {"type":"library")");
        })) << read_file(report);
        EXPECT_EQ(quit(shell, way), 0);
        const std::string said = read_file(output);
        EXPECT_THAT(said, Not(HasSubstr("runtime error")));
        EXPECT_THAT(said, Not(HasSubstr("AddressSanitizer")));
        const Library next = read_with_log(home);
        EXPECT_EQ(next.version, 7);
        EXPECT_EQ(next.products, 1);
        EXPECT_THAT(next.tracked, AnyOf(0, 3000));
    }
}

// An X server of the test's own, which it can end under the app as a session's end does.
class OwnDisplay {
  public:
    OwnDisplay() {
        const auto number = home_.path() / "display";
        pid_ = ::velmora::desktop::testing::spawn_program(
            "/bin/sh",
            {"-c", "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>'" +
                       number.string() + "'"},
            {}, home_.path() / "xvfb.log");
        wait_until(
            [&] {
                name_ = read_file(number);
                return !name_.empty() && name_.back() == '\n';
            },
            std::chrono::seconds(20));
        while (!name_.empty() && name_.back() == '\n')
            name_.pop_back();
    }
    ~OwnDisplay() { end(); }
    std::string name() const { return ":" + name_; }
    bool ready() const { return !name_.empty(); }
    void end() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    Home home_;
    pid_t pid_ = -1;
    std::string name_;
};

TEST(Quit, TheDisplayGoingAwayClosesTheDataFile) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no Xvfb here";
    OwnDisplay display;
    ASSERT_TRUE(display.ready()) << "the test's X server did not start";
    Home home;
    const auto report = home.path() / "report.txt";
    auto env_vars = home.environment();
    env_vars["DISPLAY"] = display.name();
    env_vars["VELMORA_TEST_REPORT"] = report.string();
    env_vars["VELMORA_TEST_START"] = "velmora://app/index.html?steps=library";
    Process shell(test_shell_path(), {}, env_vars, artifact_folder() / "quit-display-output.log");
    ASSERT_TRUE(library_added(report)) << read_file(report);
    display.end();
    EXPECT_TRUE(shell.wait_exit(std::chrono::seconds(30)).has_value()) << "the app did not end";
    expect_closed(home);
    EXPECT_EQ(read_alone(home).tracked, 3000);
}

}  // namespace
}  // namespace velmora::desktop::suite
