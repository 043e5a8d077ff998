/*
 * Checks where log lines go when the log file cannot be written: to standard error after a notice
 * with the reason, and back to the file once there is space. LogToFolder points the process's
 * standard error at a temporary file, and the tests compare that file with the contents of the log
 * folder. The descriptor and the sinks belong to the whole process, so they have to be put back
 * when a test ends. The tests that need a small disk are skipped where none can be mounted.
 */
#include "velmora/engine/platform/logging.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "velmora/testing/small_disk.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velmora::testing::file_text;

// Logging started in a folder for one test, and what reached standard error meanwhile; the
// sinks before are back afterwards.
class LogToFolder {
  public:
    explicit LogToFolder(const fs::path& logs) : previous_(core::log_sinks()->sinks()) {
        // Text still buffered belongs to the old target, so it is flushed before the descriptor
        // changes.
        std::fflush(stderr);
        // The duplicate keeps the old target open, because dup2 closes descriptor 2 before reusing
        // it.
        saved_stderr_ = ::dup(STDERR_FILENO);
        const int to = ::open(captured_.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(to, STDERR_FILENO);
        ::close(to);
        // Comes last so that a notice written while logging starts is captured too.
        start_logging(logs);
    }
    ~LogToFolder() {
        // The earlier sinks return first, so the logger has left the test's sinks by the time
        // standard error is restored. The captured file is deleted only after this body, when the
        // members are destroyed.
        core::log_sinks()->set_sinks(previous_);
        ::dup2(saved_stderr_, STDERR_FILENO);
        ::close(saved_stderr_);
    }
    std::string standard_error() const { return file_text(captured_.path()); }

  private:
    struct Captured {
        velmora::testing::TempDir dir;
        fs::path path() const { return dir / "stderr"; }
    } captured_;
    std::vector<std::shared_ptr<spdlog::sinks::sink>> previous_;
    int saved_stderr_ = -1;
};

// directory_iterator promises no order, so the checks on how this text starts and ends rest on the
// folder holding one log file.
std::string logs_text(const fs::path& logs) {
    std::string out;
    for (const auto& file : fs::directory_iterator(logs)) {
        out += file_text(file.path());
    }
    return out;
}

std::size_t count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    // Moves on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Every line of the log has the log's own form, whole.
void expect_whole_lines(const std::string& log) {
    // The closing "end" is what exposes a torn line: one cut off inside its padding, or joined to
    // the next, does not match.
    static const std::regex line(
        R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z info velmora_app: (before|during|after) [0-9]+ (x+ )?end)");
    std::istringstream lines(log);
    for (std::string one; std::getline(lines, one);) {
        EXPECT_TRUE(std::regex_match(one, line)) << one.substr(0, 100);
    }
}

TEST(Logging, ALogFileThatCannotBeOpenedSendsTheLogToStandardError) {
    velmora::testing::TempDir dir;
    // A plain file in place of a parent folder fails with "Not a directory" even for root, whom
    // permission bits would not stop.
    std::ofstream(dir / "data") << "a file where the data folder should be";
    const fs::path logs = dir / "data" / "logs";
    LogToFolder logging(logs);
    log_target("velmora_app")->info("first line");
    log_target("velmora_app")->error("second line");
    const std::string err = logging.standard_error();
    // Which file and why, once; then the lines themselves.
    EXPECT_EQ(
        count(err, "velmora: the log file " + log_file_for_day(logs, std::time(nullptr)).string() +
                       " cannot be written (Not a directory); the log goes here\n"),
        1u)
        << err;
    EXPECT_THAT(err, HasSubstr(" info velmora_app: first line\n"));
    EXPECT_THAT(err, HasSubstr(" error velmora_app: second line\n"));
}

TEST(Logging, AReadOnlyDataFolderSendsTheLogToStandardError) {
    velmora::testing::SmallDisk disk(1 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    // Made while the disk is still writable, so the folder exists and what fails is writing the
    // log in it.
    fs::create_directories(disk / "logs");
    ASSERT_TRUE(disk.make_read_only());
    LogToFolder logging(disk / "logs");
    log_target("velmora_app")->error("engine: INTERNAL: the data folder cannot be written");
    const std::string err = logging.standard_error();
    EXPECT_THAT(err, HasSubstr("cannot be written (Read-only file system); the log goes here\n"));
    EXPECT_THAT(err, HasSubstr("error velmora_app: engine: INTERNAL: the data folder"));
}

TEST(Logging, OnAFullDiskTheLinesGoToStandardErrorAndBackToTheFileOnceThereIsSpace) {
    velmora::testing::SmallDisk disk(256 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    // Declared after the disk and therefore destroyed before it, so the earlier sinks are back
    // before the disk goes away.
    LogToFolder logging(disk / "logs");
    auto log = log_target("velmora_app");
    for (int i = 0; i < 3; ++i) {
        log->info("before {} end", i);
    }
    const std::string before = logs_text(disk / "logs");
    disk.fill();
    // The file's last block still takes a few lines; then one is cut off, and the rest fail.
    const std::string padding(300, 'x');
    // The padding alone comes to 40 × 300 = 12,000 bytes, enough to outlast the free rest of the
    // last block.
    for (int i = 0; i < 40; ++i) {
        log->info("during {} {} end", i, padding);
    }
    const std::string err = logging.standard_error();
    // Many lines fail in a row, but the notice appears once for the whole stretch, not once for
    // each line.
    EXPECT_EQ(count(err, "cannot be written (No space left on device); the log goes here\n"), 1u)
        << err.substr(0, 300);
    EXPECT_THAT(err, HasSubstr(" info velmora_app: during 39 "));
    EXPECT_TRUE(logs_text(disk / "logs").starts_with(before));

    disk.free_filler();
    log->info("after 1 end");
    const std::string after = logs_text(disk / "logs");
    EXPECT_TRUE(after.starts_with(before));
    EXPECT_TRUE(after.ends_with(" info velmora_app: after 1 end\n"))
        << after.substr(after.size() - 200);
    // Shows that the line cut off by the full disk left no fragment in the file, neither alone nor
    // in front of "after 1 end".
    expect_whole_lines(after);
}

}  // namespace
}  // namespace velmora::engine
