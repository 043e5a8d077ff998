#pragma once
// Support of the desktop suite: it starts the shell's executables as separate processes under
// the suite's virtual X server and private session bus, each with its own home folder, and
// looks at them from outside (windows through xdotool, screenshots through ImageMagick).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "velmora/testing/temp_dir.hpp"

extern char** environ;

namespace velmora::desktop::suite {

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

inline std::string app_path() {
    return env("VELMORA_APP");
}
inline std::string test_shell_path() {
    return env("VELMORA_TEST_SHELL");
}

// Polls `done` until it holds or `limit` passes: the suite waits on what it can observe.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// The standard output of a shell command.
inline std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether `lines` holds a line that starts with `prefix`.
inline bool has_line_starting(const std::vector<std::string>& lines, std::string_view prefix) {
    for (const auto& l : lines) {
        if (l.starts_with(prefix))
            return true;
    }
    return false;
}

// One user's folders: HOME and the XDG folders in a temp folder.
class Home {
  public:
    Home() {
        for (const char* sub : {"data", "config", "cache", "runtime"})
            std::filesystem::create_directories(dir_ / sub);
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
    }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path data() const { return dir_ / "data" / "app.velmora.app"; }
    std::filesystem::path config() const { return dir_ / "config"; }
    std::map<std::string, std::string> environment() const {
        return {{"HOME", dir_.path().string()},
                {"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                {"GDK_BACKEND", "x11"},
                {"NO_AT_BRIDGE", "1"}};
    }
    // The lines of every log file of the data folder.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(data() / "logs", ec)) {
            std::istringstream in(read_file(f.path()));
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
        }
        return lines;
    }

  private:
    velmora::testing::TempDir dir_;
};

// A started executable; killed when dropped if it is still running.
class Process {
  public:
    Process(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& extra_env, const std::filesystem::path& log) {
        std::map<std::string, std::string> all;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            auto eq = entry.find('=');
            if (eq != std::string::npos)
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
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running() {
        if (pid_ <= 0 || status_)
            return false;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return false;
        }
        return true;
    }
    // The exit status once the process ended within `limit`.
    std::optional<int> wait_exit(std::chrono::seconds limit = std::chrono::seconds(60)) {
        wait_until([&] { return !running(); }, limit);
        return status_;
    }
    void terminate() {
        if (running())
            ::kill(pid_, SIGTERM);
        wait_exit(std::chrono::seconds(20));
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The visible top-level windows named "Velmora".
inline std::vector<std::string> app_windows() {
    std::istringstream in(
        run_command("xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string id; std::getline(in, id);) {
        if (!id.empty())
            ids.push_back(id);
    }
    return ids;
}

struct Geometry {
    int width = 0;
    int height = 0;
};

inline Geometry window_geometry(const std::string& id) {
    std::istringstream in(run_command("xdotool getwindowgeometry --shell " + id));
    Geometry g;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("WIDTH="))
            g.width = std::stoi(line.substr(6));
        if (line.starts_with("HEIGHT="))
            g.height = std::stoi(line.substr(7));
    }
    return g;
}

// Keys as the user types them into the window (focus first: the suite runs without a window
// manager).
inline void type_keys(const std::string& window, const std::string& keys) {
    run_command("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool key " + keys);
}

// The whole screen as a PNG kept among the build's artifacts.
inline std::filesystem::path screenshot(const std::string& name) {
    std::filesystem::path folder = env("VELMORA_ARTIFACTS");
    if (folder.empty())
        folder = std::filesystem::temp_directory_path() / "velmora-artifacts";
    std::filesystem::create_directories(folder);
    auto file = folder / (name + ".png");
    run_command("import -window root '" + file.string() + "' 2>/dev/null");
    return file;
}

// Waits until the page inside the window shows something (its area is no longer one colour),
// then keeps a screenshot of that. `area` (ImageMagick geometry) is the part of the screen that
// must have settled: a page with an animation elsewhere names the part without it.
inline std::filesystem::path screenshot_when_drawn(const std::string& name,
                                                   const std::string& area = "1200x700+0+40") {
    // Drawn, and the same in two screenshots in a row (the page has settled).
    std::filesystem::path file;
    std::string previous;
    wait_until(
        [&] {
            file = screenshot(name);
            std::string spread = run_command("convert '" + file.string() + "' -crop " + area +
                                             " +repage -format "
                                             "'%[fx:standard_deviation]' info: 2>/dev/null");
            std::string pixels = run_command("convert '" + file.string() + "' -crop " + area +
                                             " +repage rgb:- 2>/dev/null");
            bool settled = !previous.empty() && pixels == previous;
            previous = std::move(pixels);
            return settled && !spread.empty() && std::stod(spread) > 0.01;
        },
        std::chrono::seconds(30));
    return file;
}

inline std::filesystem::path artifact_folder() {
    std::filesystem::path folder = env("VELMORA_ARTIFACTS");
    if (folder.empty())
        folder = std::filesystem::temp_directory_path() / "velmora-artifacts";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace velmora::desktop::suite
