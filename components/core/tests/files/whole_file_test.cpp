#include "velmora/core/files/whole_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "velmora/testing/crash_points.hpp"
#include "velmora/testing/folder_names.hpp"
#include "velmora/testing/small_disk.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::core {
namespace {

namespace fs = std::filesystem;
using velmora::testing::file_text;
using velmora::testing::mode_of;
using velmora::testing::names_in;

TEST(WholeFile, ReplacesTheFileAndLeavesNothingBeside) {
    velmora::testing::TempDir dir;
    const auto file = dir / "state.json";
    const std::string bytes("\x89PNG\0\r\n", 7);
    ASSERT_TRUE(write_whole_file(file, bytes));
    EXPECT_EQ(file_text(file), bytes);
    ASSERT_TRUE(write_whole_file(file, "second"));
    EXPECT_EQ(file_text(file), "second");
    ASSERT_TRUE(write_whole_file(file, ""));
    EXPECT_EQ(file_text(file), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});

    // A folder is made only when asked for.
    const auto deep = dir / "a" / "b" / "icon.png";
    auto missing = write_whole_file(deep, "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    ASSERT_TRUE(write_whole_file(deep, "x", WholeFileOptions().making_folder()));
    EXPECT_EQ(file_text(deep), "x");
}

TEST(WholeFile, SetsOrKeepsThePermissionBits) {
    velmora::testing::TempDir dir;
    const mode_t mask = ::umask(022);
    const auto file = dir / "address";
    ASSERT_TRUE(write_whole_file(file, "a", WholeFileOptions().with_mode(0600)));
    EXPECT_EQ(mode_of(file), 0600u);
    ASSERT_TRUE(write_whole_file(file, "b"));
    EXPECT_EQ(mode_of(file), 0644u);  // a new file's bits, under the mask

    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(write_whole_file(file, "c", WholeFileOptions().with_mode(0600).keeping_mode()));
    EXPECT_EQ(mode_of(file), 0640u);
    ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
    ASSERT_TRUE(write_whole_file(file, "d", WholeFileOptions().keeping_mode()));
    EXPECT_EQ(mode_of(file), 0755u);  // exactly, not under the mask
    ASSERT_TRUE(write_whole_file(file, "x", WholeFileOptions().with_exact_mode(0700)));
    EXPECT_EQ(mode_of(file), 0700u);
    ::umask(077);
    ASSERT_TRUE(write_whole_file(file, "y", WholeFileOptions().with_exact_mode(0755)));
    EXPECT_EQ(mode_of(file), 0755u);
    ::umask(022);
    // Without a file to keep them from, the given bits hold.
    ASSERT_TRUE(
        write_whole_file(dir / "new", "e", WholeFileOptions().with_mode(0600).keeping_mode()));
    EXPECT_EQ(mode_of(dir / "new"), 0600u);
    ::umask(mask);
}

TEST(WholeFile, ReplacesALinkRatherThanWritingThroughIt) {
    velmora::testing::TempDir dir;
    std::ofstream(dir / "target") << "kept";
    fs::create_symlink(dir / "target", dir / "link");
    ASSERT_TRUE(write_whole_file(dir / "link", "new"));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(file_text(dir / "link"), "new");
    EXPECT_EQ(file_text(dir / "target"), "kept");

    // Keeping the bits of a link: those of the file it points at, never the link's own 0777; a
    // link to nothing has none to keep.
    const mode_t mask = ::umask(022);
    ASSERT_EQ(::chmod((dir / "target").c_str(), 0640), 0);
    fs::create_symlink(dir / "target", dir / "kept-link");
    ASSERT_TRUE(write_whole_file(dir / "kept-link", "new", WholeFileOptions().keeping_mode()));
    EXPECT_FALSE(fs::is_symlink(dir / "kept-link"));
    EXPECT_EQ(mode_of(dir / "kept-link"), 0640u);
    fs::create_symlink(dir / "nothing", dir / "dangling");
    ASSERT_TRUE(write_whole_file(dir / "dangling", "new",
                                 WholeFileOptions().with_mode(0600).keeping_mode()));
    EXPECT_EQ(mode_of(dir / "dangling"), 0600u);
    EXPECT_EQ(file_text(dir / "target"), "kept");
    ::umask(mask);
}

// Writers of one file at once (the same picture asked for twice): each write succeeds, a reader
// always finds one whole version, and nothing is left beside the file.
TEST(WholeFile, WritersOfOneFileAtOnceAllSucceedAndLeaveOneWholeVersion) {
    velmora::testing::TempDir dir;
    const auto file = dir / "picture.png";
    constexpr int kWriters = 4;
    constexpr int kWrites = 400;
    ASSERT_TRUE(write_whole_file(file, std::string(4096, 'a')));
    std::atomic<int> failed{0};
    std::atomic<int> torn{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            const std::string version(4096 + 512 * w, static_cast<char>('b' + w));
            for (int i = 0; i < kWrites; ++i) {
                if (!write_whole_file(file, version)) {
                    failed.fetch_add(1);
                }
            }
        });
    }
    std::thread reader([&] {
        while (!done.load()) {
            const std::string text = file_text(file);
            const bool whole = !text.empty() && text.size() % 512 == 0 &&
                               text.find_first_not_of(text[0]) == std::string::npos;
            torn.fetch_add(whole ? 0 : 1);
        }
    });
    for (auto& t : writers) {
        t.join();
    }
    done = true;
    reader.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"picture.png"});
}

TEST(WholeFile, AFailedWriteLeavesTheFileAsItWasAndNothingBeside) {
    velmora::testing::TempDir dir;
    // A folder where the file should be: the rename is refused.
    fs::create_directories(dir / "taken" / "inside");
    auto refused = write_whole_file(dir / "taken", "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::is_a_directory);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));

    // A folder that cannot be written.
    if (::geteuid() != 0) {
        std::ofstream(dir / "locked.txt") << "old";
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        auto denied = write_whole_file(dir / "locked.txt", "new");
        fs::permissions(dir.path(), fs::perms::owner_all);
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error(), std::errc::permission_denied);
        EXPECT_EQ(file_text(dir / "locked.txt"), "old");
    }
}

TEST(WholeFile, RemovesTheLeftoversOfCutOffWritesButNotOnesBeingWritten) {
    velmora::testing::TempDir dir;
    const auto file = dir / "export.csv";
    std::ofstream(file) << "old";
    const auto left = whole_file_temp_path(file);
    const auto busy = whole_file_temp_path(file);
    std::ofstream(left) << "half";
    std::ofstream(busy) << "being written";
    // Names that are not temporary files of this file stay.
    const std::vector<std::string> others = {
        ".export.csv.0123456789abcdef.tmp", ".export.csv.0123456789ABCDEF.part",
        ".export.csv.0123456789abcde.part", ".other.csv.0123456789abcdef.part",
        "export.csv.0123456789abcdef.part", ".export.csv.0123456789abcdef.part.x",
    };
    for (const auto& name : others) {
        std::ofstream(dir / name) << "theirs";
    }
    const int holder = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    ASSERT_TRUE(write_whole_file(file, "new"));
    EXPECT_EQ(file_text(file), "new");
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(busy));
    for (const auto& name : others) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    ::close(holder);
    // Once its writer is gone, the next write removes it too.
    ASSERT_TRUE(write_whole_file(file, "newer"));
    EXPECT_FALSE(fs::exists(busy));
}

TEST(WholeFile, TemporaryNamesOfLongNamesStayWithinTheLimit) {
    // Long names are cut at a whole UTF-8 character.
    std::string accents = std::string(199, 'a');
    for (int i = 0; i < 30; ++i) {
        accents += "\xC3\xA9";
    }
    for (const std::string& n : {std::string("x"), std::string(255, 'b'), accents}) {
        const auto temp = whole_file_temp_path(fs::path("/some/folder") / n);
        EXPECT_EQ(temp.parent_path(), "/some/folder");
        const std::string t = temp.filename().string();
        EXPECT_LE(t.size(), 255u) << n;
        EXPECT_TRUE(is_whole_file_temp(t, n)) << t;
        EXPECT_EQ(t.find("a\xC3."), std::string::npos) << t;
        if (n.size() < 200) {
            EXPECT_FALSE(is_whole_file_temp(t, n + "x")) << t;
            EXPECT_FALSE(is_whole_file_temp(t, "x" + n)) << t;
        }
    }
    EXPECT_NE(whole_file_temp_path("a"), whole_file_temp_path("a"));
    EXPECT_EQ(whole_file_temp_path("a").parent_path(), ".");
}

TEST(WholeFile, OnAFullDiskSaysSoKeepsTheOldFileAndWorksOnceThereIsSpace) {
    velmora::testing::SmallDisk disk(256 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    const auto file = disk / "window-state.json";
    const std::string old(20'000, 'o');
    ASSERT_TRUE(write_whole_file(file, old));
    disk.fill();
    for (const std::size_t size : {std::size_t{1}, std::size_t{5'000}, std::size_t{300'000}}) {
        auto full = write_whole_file(file, std::string(size, 'n'));
        ASSERT_FALSE(full) << size;
        EXPECT_EQ(full.error(), std::errc::no_space_on_device) << size;
        EXPECT_EQ(file_text(file), old) << size;
        EXPECT_EQ(names_in(disk.path()),
                  (std::vector<std::string>{".filler", "window-state.json"}));
    }
    disk.free_filler();
    ASSERT_TRUE(write_whole_file(file, "new"));
    EXPECT_EQ(file_text(file), "new");
}

// A write cut off at each of its steps: the file is the old one or the new one, whole, and what
// a cut-off write leaves beside it goes with the next write.
VELMORA_CRASH_CHILD(write_whole_file) {
    return write_whole_file(args.at(0), args.at(1)) ? 0 : 1;
}

// The index of the first step that starts with `prefix` (steps.size() when none does).
std::size_t step_index(const std::vector<std::string>& steps, const std::string& prefix) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].starts_with(prefix)) {
            return i;
        }
    }
    return steps.size();
}

TEST(WholeFile, EveryKillLeavesTheOldFileOrTheNewOneFlushedBeforeItTakesItsPlace) {
    velmora::testing::TempDir dir;
    const fs::path folder = fs::absolute(dir / "files");
    const fs::path file = folder / "state.json";
    std::vector<std::string> steps;
    std::set<std::string> seen;
    const auto points = velmora::testing::for_each_kill_point(
        "write_whole_file", {file.string(), "new"}, {.under = folder},
        [&] {
            fs::remove_all(folder);
            fs::create_directories(folder);
            std::ofstream(file) << "old";
        },
        [&](const velmora::testing::ChildRun& run) {
            SCOPED_TRACE(run.trace());
            const std::string text = file_text(file);
            seen.insert(text);
            EXPECT_TRUE(text == "old" || text == "new") << text;
            if (!run.killed) {
                EXPECT_EQ(run.exit_code, 0) << run.output;
                steps = run.steps;
            }
            ASSERT_TRUE(write_whole_file(file, "next"));
            EXPECT_EQ(names_in(folder), std::vector<std::string>{"state.json"});
        });
    EXPECT_GE(points, 4u);
    EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));

    // The order that makes the file survive a power cut whole: the new content is flushed to
    // disk before it takes the file's place, and the folder after the rename.
    const std::size_t rename = step_index(steps, "rename ");
    ASSERT_LT(rename, steps.size()) << ::testing::PrintToString(steps);
    ASSERT_TRUE(steps[rename].ends_with(" -> " + file.string())) << steps[rename];
    std::string temp = steps[rename].substr(7, steps[rename].find(" -> ") - 7);
    // A file made without a name was known by another one until its link.
    const std::size_t link = step_index(steps, "link ");
    std::string unnamed;
    if (link < steps.size()) {
        EXPECT_TRUE(steps[link].ends_with(" -> " + temp)) << steps[link];
        EXPECT_LT(link, rename);
        unnamed = steps[link].substr(5, steps[link].find(" -> ") - 5);
    }
    const std::size_t synced =
        std::min(step_index(steps, "fsync " + temp),
                 unnamed.empty() ? steps.size() : step_index(steps, "fsync " + unnamed));
    EXPECT_LT(synced, rename) << ::testing::PrintToString(steps);
    EXPECT_EQ(steps.back(), "fsync " + folder.string()) << ::testing::PrintToString(steps);
}

}  // namespace
}  // namespace velmora::core
