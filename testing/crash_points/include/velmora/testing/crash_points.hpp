#pragma once

// Crash points: an operation run in a child process that is killed (SIGKILL) just before its
// N-th step that changes a file, for N = 1, 2, ... until a run gets to its end. After each kill
// the test looks at what the child left, as the next start would find it.
//
// Usage, in any test program linked with `velmora_testing`:
//
//     // The child: this test program run again with "--crash-child upgrade <args...>".
//     // It returns its exit status; it cannot use gtest's assertions.
//     VELMORA_CRASH_CHILD(upgrade) {
//         return velmora::db::open_db(args.at(0)) ? 0 : 1;
//     }
//
//     TEST(UpgradeCrashTest, EveryKillLeavesTheOldFileOrTheNewOne) {
//         velmora::testing::TempDir dir;
//         const auto steps = velmora::testing::for_each_kill_point(
//             "upgrade", {(dir / "velmora.db").string()}, {.under = dir.path()},
//             [&] { /* make the files the child starts from */ },
//             [&](const velmora::testing::ChildRun& run) {
//                 SCOPED_TRACE(run.trace());
//                 /* open what it left, as the next start does, and check it */
//             });
//         EXPECT_GT(steps, 0u);
//     }
//
// The steps counted are rename, unlink (and rmdir), link and linkat (a new name for a file, such
// as the name a file made with O_TMPFILE gets), fsync and fdatasync, ftruncate and truncate, an
// open that truncates (O_TRUNC, fopen "w"), and the close of a file that was written; with
// `writes` every write to a file counts too. Not counted, so not a kill point: mkdir, symlink,
// fchmod and the other changes of a file's owner, bits or times, fallocate, an open that
// creates a file without truncating one, and writes through a memory map (SQLite's `-shm` file
// is written so, while its `-wal` and database files are written with pwrite). A file made
// with O_TMPFILE shows in the steps as "<folder>/(unnamed)" until a link names it. Only files
// below `under` count (paths are compared as given, made absolute against the working folder).
// The counting is done by a small library preloaded into the child (`velmora_kill_at`, built
// beside this one), which sees the calls of the program, SQLite and the C++ library alike; calls
// inside the C library itself (a `remove` is seen, the `unlink` it makes is not) count once.
//
// The child is killed before the step runs: a kill at step N shows the state after step N-1
// (and whatever the program did between them that is not a counted step).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// How a child is run.
struct CrashOptions {
    std::filesystem::path under;  // only steps on files below this folder count
    bool writes = false;          // each write to a file is a step of its own too
};

// What one run of a child did.
struct ChildRun {
    std::size_t kill_at = 0;  // the step it was to be killed at (0: none)
    bool killed = false;      // it was killed at that step
    int exit_code = -1;       // when not killed: its exit status (128 + signal when one ended it)
    std::vector<std::string> steps;  // the counted steps it began, in order, "rename a -> b"
    std::string output;              // what it wrote to stdout and stderr

    // One line saying where it was killed (or that it ran to its end), for SCOPED_TRACE.
    std::string trace() const;
};

// Runs the child `name` with `args` once, killed just before its `kill_at`-th step (1-based;
// 0 runs it to its end).
ChildRun run_crash_child(std::string_view name, const std::vector<std::string>& args,
                         std::size_t kill_at, const CrashOptions& options);

// For kill_at = 1, 2, ...: `prepare()`, then the child killed at that step, then `check(run)`;
// the first run that gets to its end is checked too and ends the loop. Answers the number of
// kill points (the steps of the whole run). Fails the calling test when a run ends otherwise
// than killed or with exit status 0, and stops after 2,000 kill points.
std::size_t for_each_kill_point(std::string_view name, const std::vector<std::string>& args,
                                const CrashOptions& options, const std::function<void()>& prepare,
                                const std::function<void(const ChildRun&)>& check);

// A child: a function of this test program that `run_crash_child` runs in a process of its own.
using CrashChild = int (*)(const std::vector<std::string>& args);

struct CrashChildRegistration {
    CrashChildRegistration(const char* name, CrashChild child);
};

// Called by the test entry point first: when the program was started as a child
// ("--crash-child <name> <args...>"), runs that child and answers its exit status; otherwise
// answers -1 and the tests run.
int run_crash_child_if_asked(int argc, char** argv);

}  // namespace velmora::testing

// Defines the child `name`: a function body that sees `args` (const std::vector<std::string>&)
// and returns the child's exit status.
#define VELMORA_CRASH_CHILD(name)                                                     \
    static int velmora_crash_child_##name(const std::vector<std::string>& args);      \
    static const ::velmora::testing::CrashChildRegistration velmora_crash_reg_##name( \
        #name, velmora_crash_child_##name);                                           \
    static int velmora_crash_child_##name([[maybe_unused]] const std::vector<std::string>& args)
