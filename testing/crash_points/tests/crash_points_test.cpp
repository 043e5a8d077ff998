/*
 * Proves the kill-point harness on a small file swap that runs in a child process. The child gets
 * the watched folder and an outside file as its two arguments, and each run comes back as a
 * ChildRun telling where it was killed and which steps it took. The first test walks through every
 * step and checks what is left on disk, the second stops at one write, and the third asks for a
 * child that was never declared.
 */
#include "velmora/testing/crash_points.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "velmora/testing/temp_dir.hpp"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// A file written beside its place, synced and renamed over the old one; then a stray file goes.
VELMORA_CRASH_CHILD(swap_file) {
    const fs::path dir = args.at(0);
    {
        // The inner scope ends before the fsync, so the stream has flushed "new" and closed the
        // file by then.
        std::ofstream out(dir / "note.tmp", std::ios::binary | std::ios::trunc);
        out << "new";
    }
    // The expected steps hold a single close, the stream's: this read-only open and its close do
    // not count.
    const int fd = ::open((dir / "note.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ::fsync(fd);
    ::close(fd);
    fs::rename(dir / "note.tmp", dir / "note");
    fs::remove(dir / "stray");
    // Outside the folder watched: not a step.
    std::FILE* elsewhere = std::fopen(args.at(1).c_str(), "w");
    std::fputs("x", elsewhere);
    std::fclose(elsewhere);
    return 0;
}

std::string text(const fs::path& path) {
    return file_text(path);
}

TEST(CrashPointsTest, EachStepIsAKillPointAndTheStateBeforeItStays) {
    TempDir dir;
    TempDir other;
    const fs::path watched = dir / "files";
    std::vector<std::string> seen;
    const auto steps = for_each_kill_point(
        "swap_file", {watched.string(), (other / "elsewhere").string()}, {.under = watched},
        [&] {
            // Rebuilt from nothing, because a killed run can leave note.tmp, a new note or no
            // stray file behind.
            fs::remove_all(watched);
            fs::create_directories(watched);
            std::ofstream(watched / "note") << "old";
            std::ofstream(watched / "stray") << "s";
        },
        [&](const ChildRun& run) {
            SCOPED_TRACE(run.trace());
            if (!run.killed) {
                EXPECT_EQ(text(watched / "note"), "new");
                EXPECT_FALSE(fs::exists(watched / "stray"));
                for (const auto& s : run.steps) {
                    // Keeps the operation and drops what follows the first space; a step without a
                    // space is kept whole.
                    seen.push_back(s.substr(0, s.find(' ')));
                }
                return;
            }
            // Before the rename the old text is there; after it the new one.
            EXPECT_EQ(text(watched / "note"), run.kill_at <= 4 ? "old" : "new");
            // The unlink is step 5, so a kill before it still finds the stray file: at kill_at 5
            // the note is already new and the stray is there.
            EXPECT_EQ(fs::exists(watched / "stray"), run.kill_at <= 5);
        });
    // The run that goes through to the end is not counted as a kill point.
    EXPECT_EQ(steps, 5u);
    EXPECT_THAT(seen, ElementsAre("truncate", "close", "fsync", "rename", "unlink"));
}

TEST(CrashPointsTest, WritesCountWhenAsked) {
    TempDir dir;
    TempDir other;
    const fs::path watched = dir / "files";
    fs::create_directories(watched);
    std::ofstream(watched / "note") << "old";
    // With writes counted, the truncate is step 1 and the write of "new" becomes step 2.
    const ChildRun run = run_crash_child("swap_file", {watched.string(), (other / "x").string()}, 2,
                                         {.under = watched, .writes = true});
    ASSERT_TRUE(run.killed) << run.output;
    EXPECT_THAT(run.trace(), StartsWith("killed before step 2: write "));
    // Killed before the write: the new file is there and empty, the old one untouched.
    EXPECT_EQ(text(watched / "note.tmp"), "");
    EXPECT_EQ(text(watched / "note"), "old");
}

TEST(CrashPointsTest, AChildThatFailsIsReported) {
    TempDir dir;
    const ChildRun run = run_crash_child("no_such_child", {}, 0, {.under = dir.path()});
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_THAT(run.output, ::testing::HasSubstr("no crash child named no_such_child"));
}

}  // namespace
}  // namespace velmora::testing
