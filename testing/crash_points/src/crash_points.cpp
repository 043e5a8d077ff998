/*
 * Starts this same test program again through /proc/self/exe with a preloaded step counter and
 * learns what happened from the child's exit status, its captured output and the log the counter
 * wrote. Children register by name during static initialisation, so the new process finds the one
 * asked for before any test runs. The counter takes its orders only through environment variables,
 * set afresh for each run. The loop over kill points raises the step number until a run ends with
 * status 0, so the state the child starts from must be made again before each run.
 */
#include "velmora/testing/crash_points.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "velmora/testing/temp_dir.hpp"

#ifndef VELMORA_KILL_AT_LIBRARY
#error "VELMORA_KILL_AT_LIBRARY names the preloaded step counter"
#endif

extern char** environ;

namespace velmora::testing {

namespace fs = std::filesystem;

namespace {

// A static inside the function is made on first use, so registrations from any source file work
// whatever order their initialisers run in. A name registered twice keeps the later child.
std::map<std::string, CrashChild>& children() {
    static std::map<std::string, CrashChild> all;
    return all;
}

// Bounds the loop for a child that never gets to its end. 1,999 steps still fit: the run with n =
// 2000 then ends by itself.
constexpr std::size_t kMostKillPoints = 2000;

// The environment of a child: this one's, with the step counter preloaded and told what to do.
std::vector<std::string> child_environment(std::size_t kill_at, const CrashOptions& options,
                                           const fs::path& log) {
    // Inherited VELMORA_KILL_ entries are dropped, since a leftover VELMORA_KILL_WRITES would
    // count writes that `options` did not ask for.
    std::vector<std::string> env;
    std::string preload = VELMORA_KILL_AT_LIBRARY;
    std::string asan = "verify_asan_link_order=0";
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("LD_PRELOAD=")) {
            // The counter goes first in the list and whatever was already preloaded follows it.
            preload += ":" + std::string(entry.substr(11));
        } else if (entry.starts_with("ASAN_OPTIONS=")) {
            // Our option comes last, so it wins over the same option in the inherited text.
            asan = std::string(entry.substr(13)) + ":" + asan;
        } else if (!entry.starts_with("VELMORA_KILL_")) {
            env.emplace_back(entry);
        }
    }
    env.push_back("LD_PRELOAD=" + preload);
    // The sanitizer runtime would otherwise refuse to start behind a preloaded library.
    env.push_back("ASAN_OPTIONS=" + asan);
    env.push_back("VELMORA_KILL_AT=" + std::to_string(kill_at));
    env.push_back("VELMORA_KILL_UNDER=" + fs::absolute(options.under).lexically_normal().string());
    env.push_back("VELMORA_KILL_LOG=" + log.string());
    if (options.writes) {
        env.push_back("VELMORA_KILL_WRITES=1");
    }
    return env;
}

// The pointers lead into `texts`, which must outlive them unchanged; the null at the end is what
// execve needs.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) {
        out.push_back(t.data());
    }
    out.push_back(nullptr);
    return out;
}

// The child wrote through a duplicate of this descriptor and so moved the shared offset; without
// the seek the read would begin at the end.
std::string read_all(int fd) {
    std::string out;
    ::lseek(fd, 0, SEEK_SET);
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

CrashChildRegistration::CrashChildRegistration(const char* name, CrashChild child) {
    children()[name] = child;
}

int run_crash_child_if_asked(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--crash-child") != 0) {
        return -1;
    }
    const auto found = children().find(argv[2]);
    if (found == children().end()) {
        std::fprintf(stderr, "no crash child named %s\n", argv[2]);
        return 2;
    }
    // The child's own arguments begin after the program, the flag and the name.
    return found->second(std::vector<std::string>(argv + 3, argv + argc));
}

std::string ChildRun::trace() const {
    if (!killed) {
        return "ran to its end after " + std::to_string(steps.size()) + " steps";
    }
    return "killed before step " + std::to_string(kill_at) + ": " +
           (steps.size() < kill_at ? std::string("?") : steps[kill_at - 1]);
}

ChildRun run_crash_child(std::string_view name, const std::vector<std::string>& args,
                         std::size_t kill_at, const CrashOptions& options) {
    ChildRun run;
    run.kill_at = kill_at;
    TempDir scratch;
    const fs::path log = scratch / "steps";
    std::vector<std::string> argv{"/proc/self/exe", "--crash-child", std::string(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = child_environment(kill_at, options, log);
    auto argv_ptrs = pointers(argv);
    auto env_ptrs = pointers(env);

    // Close-on-exec applies to this descriptor only: the copies dup2 makes on 1 and 2 stay open in
    // the new program.
    const int out = ::memfd_create("crash-child-output", MFD_CLOEXEC);
    if (out < 0) {
        ADD_FAILURE() << "memfd_create: " << std::strerror(errno);
        return run;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(out);
        return run;
    }
    // The argument and environment arrays were built before the fork, so the child makes nothing
    // but system calls until execve. A failed execve shows as exit status 127.
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve("/proc/self/exe", argv_ptrs.data(), env_ptrs.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.output = read_all(out);
    ::close(out);
    if (WIFSIGNALED(status)) {
        // A SIGKILL counts as ours only when one was asked for; exit_code becomes 137 (128 + 9)
        // either way.
        run.killed = WTERMSIG(status) == SIGKILL && kill_at > 0;
        run.exit_code = 128 + WTERMSIG(status);
    } else {
        run.exit_code = WEXITSTATUS(status);
    }
    // Lines "<number> <step>"; threads may write them out of order.
    std::map<std::size_t, std::string> numbered;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        // "12 unlink /d/a" gives number 12 and step "unlink /d/a"; the map then puts the steps in
        // order.
        const auto space = line.find(' ');
        if (space != std::string::npos) {
            numbered[std::stoul(line.substr(0, space))] = line.substr(space + 1);
        }
    }
    for (auto& [number, step] : numbered) {
        run.steps.push_back(std::move(step));
    }
    // The counter logs a step before it kills, so a kill at step 5 leaves five entries.
    if (run.killed && run.steps.size() < kill_at) {
        // Killed by something else than the counter.
        run.killed = false;
    }
    return run;
}

std::size_t for_each_kill_point(std::string_view name, const std::vector<std::string>& args,
                                const CrashOptions& options, const std::function<void()>& prepare,
                                const std::function<void(const ChildRun&)>& check) {
    // A child with three steps is killed at n = 1, 2 and 3, gets to its end at n = 4, and the
    // answer is 3.
    for (std::size_t n = 1; n <= kMostKillPoints; ++n) {
        prepare();
        const ChildRun run = run_crash_child(name, args, n, options);
        if (!run.killed && run.exit_code != 0) {
            ADD_FAILURE() << "the child " << name << " ended with " << run.exit_code << " ("
                          << run.trace() << "):\n"
                          << run.output;
            return n - 1;
        }
        // Comes before the test for the end, so that the complete run is checked as well.
        check(run);
        if (!run.killed) {
            return n - 1;
        }
    }
    ADD_FAILURE() << "the child " << name << " took more than " << kMostKillPoints << " steps";
    return kMostKillPoints;
}

}  // namespace velmora::testing
