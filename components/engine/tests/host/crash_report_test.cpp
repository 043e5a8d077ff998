/*
 * Checks how a crash becomes a report: texts are stripped of private parts and cut to length,
 * written to crash.json, and handed out only when the setting allows it. The hook tests crash a
 * child process on purpose, by a signal or by an uncaught exception, and the parent then reads
 * what the child left in a folder both know. The exit status tells whether the handler installed
 * before the hook still had its turn.
 */
#include "velmora/engine/host/crash_report.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/engine_fixture.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/engine/host/update_settings.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

using velmora::testing::file_text;

TEST(ShortenPathsTest, Table) {
    // Quoted text becomes an ellipsis, and an unclosed quote drops the rest. A long run of digits
    // keeps its first five. Paths below a home folder keep only the last name and the line number,
    // while paths elsewhere stay. A mail address goes, but a bare handle stays.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {R"(cannot open "secret.txt" now)", "cannot open \"\u2026\" now"},
        {R"(open "never closed)", "open \""},
        {"a `cmd --x` b", "a `\u2026` b"},
        {"said \u201chello there\u201d ok", "said \u201c\u2026\u201d ok"},
        {"id 1234567890 left", "id 12345 left"},
        {"version 10.15.7", "version 10.15.7"},
        {"at /Users/someone/project/src/engine.txt:42 here", "at \u2026/engine.txt:42 here"},
        {"at /home/ann/x/y.cpp:7", "at \u2026/y.cpp:7"},
        {"at C:\\Users\\ann\\app\\main.rs:3", "at \u2026/main.rs:3"},
        {"dir /home/ann/", "dir \u2026/"},
        {"outside /usr/lib/x.so", "outside /usr/lib/x.so"},
        {"mail ann@example.com now", "mail \u2026 now"},
        {"handle @ann stays", "handle @ann stays"},
        {"two  blanks\tand\nlines", "two  blanks\tand\nlines"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(shorten_paths(in), out);
    }
}

// A message keeps 480 characters and a stack 7800. The euro text is 480 characters but 1440 bytes,
// so a cut by bytes would leave only 160 of them.
TEST(CrashReportTest, CutsCountCharactersNotBytes) {
    const std::string long_message(600, 'm');
    const std::string stack(10'000, 's');
    std::string wide;
    for (int i = 0; i < 480; ++i)
        wide += "\u20ac";  // three bytes each
    EXPECT_EQ(crash_report(long_message, stack)["message"].get<std::string>().size(), 480u);
    EXPECT_EQ(crash_report(long_message, stack)["stack"].get<std::string>().size(), 7800u);
    EXPECT_EQ(crash_report(wide, "")["message"].get<std::string>(), wide);
    EXPECT_EQ(core::first_chars(wide + "x", 480), wide);
    const auto report = crash_report("boom", "");
    EXPECT_EQ(report["appVersion"], "0.1.12");
    EXPECT_TRUE(report["os"].get<std::string>().starts_with("linux "));
}

class CrashReadTest : public testing::EngineFixture {};

TEST_F(CrashReadTest, TheSettingDecidesWhatIsAnswered) {
    auto engine = open_ok();
    write_crash_report(data_dir(), "it broke at /home/ann/a.cpp:1", "");
    // The report is on disk already; the setting is applied when it is read, so turning it on
    // later reveals the same report.
    EXPECT_TRUE(read_crash_report(*engine).is_null());  // setting off
    ASSERT_TRUE(update_settings(*engine, {{"crashReports", true}}));
    const auto report = read_crash_report(*engine);
    EXPECT_EQ(report["message"], "it broke at \u2026/a.cpp:1");
    EXPECT_EQ(file_text(data_dir() / "crash.json"), report.dump());
    // Any valid JSON is handed on unchanged, with no check of its fields; what cannot be parsed
    // gives null.
    std::ofstream(data_dir() / "crash.json") << R"({"any":["json"]})";
    EXPECT_EQ(read_crash_report(*engine).dump(), R"({"any":["json"]})");
    std::ofstream(data_dir() / "crash.json") << "{broken";
    EXPECT_TRUE(read_crash_report(*engine).is_null());
}

// What the handler before ours does in the crash tests: leave a mark and end the process.
fs::path marker;
// Uses only calls that are allowed in a signal handler. _exit ends the child at once, without exit
// handlers or destructors, and status 3 tells the parent who ended it.
void previous_handler(int) {
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
        ::close(fd);
    ::_exit(3);
}
// Status 4 keeps this apart from the signal handler's 3. A terminate handler must not return.
[[noreturn]] void previous_terminate() {
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
        ::close(fd);
    ::_exit(4);
}

class CrashHookDeathTest : public ::testing::Test {
  protected:
    // The child re-runs the test from the start, so both sides agree on the folder through the
    // environment, which the parent sets first.
    void SetUp() override {
        // In this style the child starts the test program anew and runs SetUp itself, where it
        // finds the variable inherited from the parent.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* shared = std::getenv("VELMORA_CRASH_TEST_DIR")) {
            folder = shared;
        } else {
            folder = dir.path();
            ::setenv("VELMORA_CRASH_TEST_DIR", folder.c_str(), 1);
        }
        // Global because the handlers take no argument for it; the child writes the file and the
        // parent looks for it.
        marker = folder / "previous-ran";
    }
    // Without this the next test would take the folder of this one, which is gone by then, for a
    // shared one.
    void TearDown() override { ::unsetenv("VELMORA_CRASH_TEST_DIR"); }
    velmora::testing::TempDir dir;
    fs::path folder;
};

TEST_F(CrashHookDeathTest, ASignalWritesTheReportAndThePreviousHandlerStillRuns) {
    // The order matters: the previous handler must be in place before the hook, which can pass the
    // signal on only to what it finds when installed.
    EXPECT_EXIT(
        {
            ::signal(SIGSEGV, previous_handler);
            start_logging(folder / "logs");
            log_target("velmora_app")->info("started");  // the log file opens at its first line
            install_crash_hook(folder);
            ::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_TRUE(fs::exists(marker));
    const auto report = nlohmann::json::parse(file_text(folder / "crash.json"));
    EXPECT_EQ(report["message"], "SIGSEGV");
    EXPECT_EQ(report["appVersion"], "0.1.12");
    // The frames of the crashed thread, the test's own among them, each without its folders.
    const std::string stack = report["stack"];
    EXPECT_THAT(stack, ::testing::HasSubstr("velmora_engine_tests("));
    EXPECT_THAT(stack, ::testing::Not(::testing::HasSubstr("/")));
    EXPECT_LE(stack.size(), kCrashStackChars);
    // The log line has the log's own form: time stamp, level and target.
    std::string log;
    // All files are joined, so the test need not know the log file's name.
    for (const auto& file : fs::directory_iterator(folder / "logs"))
        log += file_text(file.path());
    EXPECT_THAT(log, ::testing::ContainsRegex("(^|\n)[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
                                              "[0-9]{2}\\.[0-9]{6}Z error velmora_engine::crash: "
                                              "crash at signal: SIGSEGV\n"));
}

TEST_F(CrashHookDeathTest, AnUncaughtExceptionIsReportedWithItsMessage) {
    // Thrown in a thread of its own, because GoogleTest would catch an exception that leaves the
    // statement itself; here nothing catches it and std::terminate runs.
    EXPECT_EXIT(
        {
            std::set_terminate(previous_terminate);
            install_crash_hook(folder);
            std::thread([] { throw std::runtime_error("no file \"/home/ann/x\" here"); }).join();
        },
        ::testing::ExitedWithCode(4), "");
    EXPECT_TRUE(fs::exists(marker));
    const auto report = nlohmann::json::parse(file_text(folder / "crash.json"));
    EXPECT_EQ(report["message"], "no file \"\u2026\" here (uncaught exception)");
}

// With no terminate handler set before the hook, the process ends in abort(). The SIGABRT that
// follows must neither replace the exception's message in the report nor be swallowed, so the
// parent still sees a death by that signal.
TEST_F(CrashHookDeathTest, TheAbortAfterAnUncaughtExceptionKeepsItsReport) {
    EXPECT_EXIT(
        {
            install_crash_hook(folder);
            std::thread([] { throw std::logic_error("bad state"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const auto report = nlohmann::json::parse(file_text(folder / "crash.json"));
    EXPECT_EQ(report["message"], "bad state (uncaught exception)");
}

}  // namespace
}  // namespace velmora::engine
