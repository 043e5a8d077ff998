#pragma once
// Starting one of the shell's programs as a process of its own, as the desktop suite and the
// start benchmarks run them.

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::desktop::testing {

// Starts `program` with `args` and this process's environment with `extra_env` over it, its
// standard output and error appended to `output`; with `own_group`, in a process group of its
// own (the web engine's helpers join it, so the whole group can be killed). Answers the process
// id, or -1 when it did not start.
inline pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& extra_env,
                           const std::filesystem::path& output, bool own_group = false) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        if (auto eq = entry.find('='); eq != std::string::npos)
            all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : extra_env)
        all[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : all)
        env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (own_group) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace velmora::desktop::testing
