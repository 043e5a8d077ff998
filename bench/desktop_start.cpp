// Start and memory of the desktop app (our goals), each run a new process on a virtual X server
// with a private session bus and its own home folder:
// - cold start to the first screen answered by `boot`, on an empty data folder, on a current
//   data file with a 5,000-keyword library and on a version-5 file with that library that
//   upgrades: within 1.2x of a bare WebKitGTK window showing a page from its own scheme, measured
//   side by side in the same run;
// - the main process's private memory with a 5,000-keyword library on its first screen: under
//   60 MB, beside the bare window's main process measured the same way (the web process's
//   own is shown beside each);
// - the Keywords tab of that library opened from the overview while its checks run: its first row
//   within 1.5x of the engine's answer (the same call with the page idle).
// The shell used is the shipped one with the app's UI (see desktop/start_shell.cpp); without the
// web UI embedded the start benchmarks report an error. Missed goals are printed at the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_engine.hpp"
#include "support/home.hpp"
#include "support/library_rows.hpp"
#include "support/spawn_program.hpp"
#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/schema.hpp"
#include "velmora/engine/host/update_settings.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

constexpr double kStartGoal = 1.2;    // times the bare window's start
constexpr double kMemoryGoalMb = 60;  // main process, private
constexpr double kTabGoal = 1.5;      // times the engine's answer
constexpr int kLibraryKeywords = 5'000;

std::map<std::string, std::vector<double>> samples;  // milliseconds or MB, by what was measured

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// One user's folders for one start of the app, and the file its probe reports to.
struct Home : velmora::desktop::testing::Home {
    fs::path report() const { return path() / "report.txt"; }
    std::map<std::string, std::string> environment() const {
        auto env = velmora::desktop::testing::Home::environment();
        env["VELMORA_BENCH_REPORT"] = report().string();
        return env;
    }
};

// A started program in a process group of its own (the web engine's helpers with it); the whole
// group is killed when dropped.
class Started {
  public:
    Started(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& extra)
        : pid_(velmora::desktop::testing::spawn_program(program, args, extra, "/dev/null", true)) {}
    ~Started() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    pid_t pid() const { return pid_; }
    bool alive() {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

  private:
    pid_t pid_ = -1;
};

// Waits for the report line "screen <which> <epoch ms>"; none when the program ended or a minute
// passed.
std::optional<std::pair<std::string, double>> wait_for_screen(Started& program,
                                                              const fs::path& report) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end && program.alive()) {
        std::istringstream in(read_file(report));
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("screen "))
                continue;
            auto space = line.rfind(' ');
            return std::pair{line.substr(7, space - 7), std::stod(line.substr(space + 1))};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

// The steps of the start that the app's shell reported ("step <name> <epoch ms>"), the first
// time of each.
std::map<std::string, double> reported_steps(const fs::path& report) {
    std::map<std::string, double> steps;
    std::istringstream in(read_file(report));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string word, name;
        double at = 0;
        if (fields >> word >> name >> at && word == "step")
            steps.emplace(name, at);
    }
    return steps;
}

double epoch_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Waits until no process owns the app's name on the session bus (a killed instance's name is
// given back by the bus once it sees the connection close), so the next start is a first one.
void wait_for_free_name() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return;
    for (int i = 0; i < 500; ++i) {
        GVariant* answer = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "app.velmora.app"), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (answer != nullptr) {
            g_variant_get(answer, "(b)", &owned);
            g_variant_unref(answer);
        }
        if (!owned)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_object_unref(bus);
}

// Private memory of a process from /proc/<pid>/smaps_rollup, in MB: clean and dirty, and dirty
// alone.
std::pair<double, double> private_mb(pid_t pid) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    double clean = 0, dirty = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key;
        double kb = 0;
        fields >> key >> kb;
        if (key == "Private_Clean:")
            clean = kb;
        if (key == "Private_Dirty:")
            dirty = kb;
    }
    return {(clean + dirty) / 1024.0, dirty / 1024.0};
}

// The children of `pid` (the web engine's processes).
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream in(read_file(task.path() / "children"));
        for (pid_t child; in >> child;)
            out.push_back(child);
    }
    return out;
}

bool run_sql(db::Connection& c, const std::string& sql) {
    return c.execute(sql).has_value();
}

// The rows of a library: an app with one competitor and `kLibraryKeywords` tracked keywords.
std::string library_sql() {
    return bench::library_sql(1) + bench::keywords_sql(kLibraryKeywords, kLibraryKeywords);
}

// The prepared data folders, made once: a current one holding the library (onboarded) and a
// version-5 file with the same rows.
struct Prepared {
    velmora::testing::TempDir root;
    fs::path library = root / "library";
    fs::path version5 = root / "version5";
    std::string error;

    Prepared() {
        fs::create_directories(library);
        fs::create_directories(version5);
        {
            auto e = bench::open_bench_engine(library);
            if (!e) {
                error = "the library could not be made";
                return;
            }
            if (!bench::run_sql(*e->db, library_sql()) ||
                !engine::update_settings(*e, {{"onboarded", true}})) {
                error = "the library could not be filled";
                return;
            }
        }
        auto c = db::open_connection((version5 / "velmora.db").string(), false);
        if (!c || !db::upgrade_schema(*c, 0, 5) ||
            !run_sql(*c, "ATTACH '" + (library / "velmora.db").string() + "' AS lib;" +
                             "INSERT INTO settings SELECT * FROM lib.settings;") ||
            !run_sql(*c, library_sql())) {
            error = "the version-5 file could not be made";
        }
    }
};

Prepared& prepared() {
    static Prepared p;
    return p;
}

enum class Start { bare, empty, upgrade, library };

// One start: the time from the spawn to the first frame of the expected screen, in ms.
std::optional<double> start_once(benchmark::State& state, Start kind, Home& home,
                                 std::optional<std::pair<double, double>>* memory = nullptr,
                                 double* web_memory = nullptr, double* spawned_at = nullptr) {
    const auto& p = prepared();
    std::error_code ec;
    if (kind == Start::upgrade || kind == Start::library) {
        fs::copy(kind == Start::upgrade ? p.version5 : p.library, home.data(),
                 fs::copy_options::recursive, ec);
        if (ec) {
            state.SkipWithError("the data folder could not be copied");
            return std::nullopt;
        }
    }
    wait_for_free_name();
    const std::string program = kind == Start::bare ? VELMORA_BARE_WINDOW : VELMORA_START_SHELL;
    const std::vector<std::string> args = kind == Start::bare
                                              ? std::vector<std::string>{home.report().string()}
                                              : std::vector<std::string>{};
    const double spawned = epoch_ms();
    if (spawned_at != nullptr)
        *spawned_at = spawned;
    Started app(program, args, home.environment());
    auto screen = wait_for_screen(app, home.report());
    if (!screen) {
        state.SkipWithError("no first screen within a minute (or the program ended)");
        return std::nullopt;
    }
    const std::string expected = kind == Start::bare    ? "bare"
                                 : kind == Start::empty ? "onboarding"
                                                        : "app";
    if (screen->first != expected) {
        state.SkipWithError(("the first screen was \"" + screen->first + "\", not \"" + expected +
                             "\" (is the web UI embedded?)")
                                .c_str());
        return std::nullopt;
    }
    if (memory != nullptr) {
        // The highest private memory over the five seconds after the first screen (the
        // overview loads meanwhile).
        std::pair<double, double> high{0, 0};
        double web_high = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            auto now = private_mb(app.pid());
            high = {std::max(high.first, now.first), std::max(high.second, now.second)};
            double web = 0;
            for (pid_t child : children_of(app.pid()))
                web = std::max(web, private_mb(child).first);
            web_high = std::max(web_high, web);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        *memory = high;
        if (web_memory != nullptr)
            *web_memory = web_high;
    }
    return screen->second - spawned;
}

// The steps of the app's start, as printed beside the total.
constexpr std::pair<const char*, const char*> kSteps[] = {
    {"engine", "engine open"},
    {"window", "window made"},
    {"page", "page loaded"},
};

void run_starts(benchmark::State& state, Start kind, const std::string& name) {
    if (kind != Start::bare && !prepared().error.empty()) {
        state.SkipWithError(prepared().error.c_str());
        return;
    }
    for (auto _ : state) {
        Home home;
        double spawned = 0;
        auto ms = start_once(state, kind, home, nullptr, nullptr, &spawned);
        if (!ms)
            return;
        samples[name].push_back(*ms);
        state.SetIterationTime(*ms / 1000.0);
        // The page's load event may come after its first screen is drawn (the bare window has
        // no engine).
        const std::size_t expected = std::size(kSteps) - (kind == Start::bare ? 1 : 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto steps = reported_steps(home.report());
        while (steps.size() < expected && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            steps = reported_steps(home.report());
        }
        for (const auto& [step, at] : steps)
            samples[name + " " + step].push_back(at - spawned);
    }
}

void BM_StartBareWindow(benchmark::State& state) {
    run_starts(state, Start::bare, "bare");
}
void BM_ColdStartEmptyFolder(benchmark::State& state) {
    run_starts(state, Start::empty, "empty");
}
void BM_ColdStart5000Keywords(benchmark::State& state) {
    run_starts(state, Start::library, "library");
}
void BM_ColdStartVersion5Upgrade(benchmark::State& state) {
    run_starts(state, Start::upgrade, "upgrade");
}
// Side by side: the yardstick first, then the app's three starts.
BENCHMARK(BM_StartBareWindow)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartEmptyFolder)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStart5000Keywords)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartVersion5Upgrade)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The highest private memory of the main process over the starts, kept under `name`.
void run_memory(benchmark::State& state, Start kind, const std::string& name) {
    if (kind != Start::bare && !prepared().error.empty()) {
        state.SkipWithError(prepared().error.c_str());
        return;
    }
    double high = 0, dirty = 0, web = 0;
    for (auto _ : state) {
        Home home;
        std::optional<std::pair<double, double>> memory;
        double web_now = 0;
        auto ms = start_once(state, kind, home, &memory, &web_now);
        if (!ms || !memory)
            return;
        state.SetIterationTime(*ms / 1000.0);
        high = std::max(high, memory->first);
        dirty = std::max(dirty, memory->second);
        web = std::max(web, web_now);
        samples[name].push_back(memory->first);
        samples[name + " dirty"].push_back(memory->second);
    }
    state.counters["private_MB"] = high;
    state.counters["dirty_MB"] = dirty;
    state.counters["web_process_MB"] = web;
}

// The floor first: the bare window's main process, measured the same way.
void BM_MemoryBareWindow(benchmark::State& state) {
    run_memory(state, Start::bare, "bare memory");
}
void BM_MemoryWith5000Keywords(benchmark::State& state) {
    run_memory(state, Start::library, "memory");
}
BENCHMARK(BM_MemoryBareWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryWith5000Keywords)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The Keywords tab of the 5,000-keyword library, opened from the overview while its checks run
// (against the closed port, so each fails): the first row beside the engine's answer, the same
// `keywords` call made again with the page idle (start_shell's tab probe).
void BM_KeywordsTabFirstRow(benchmark::State& state) {
    if (!prepared().error.empty()) {
        state.SkipWithError(prepared().error.c_str());
        return;
    }
    for (auto _ : state) {
        Home home;
        std::error_code ec;
        fs::copy(prepared().library, home.data(), fs::copy_options::recursive, ec);
        if (ec) {
            state.SkipWithError("the data folder could not be copied");
            return;
        }
        wait_for_free_name();
        auto env = home.environment();
        env["VELMORA_BENCH_TAB"] = "1";
        Started app(VELMORA_START_SHELL, {}, env);
        std::optional<std::pair<double, double>> got;
        std::optional<double> placeholder;
        std::string failed;
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!got && failed.empty() && std::chrono::steady_clock::now() < end && app.alive()) {
            std::istringstream in(read_file(home.report()));
            for (std::string line; std::getline(in, line);) {
                double row = 0, again = 0;
                if (std::sscanf(line.c_str(), "tab row %lf again %lf", &row, &again) == 2)
                    got = std::pair{row, again};
                else if (std::sscanf(line.c_str(), "tab placeholder %lf", &row) == 1)
                    placeholder = row;
                else if (line.starts_with("tab error"))
                    failed = line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!got) {
            state.SkipWithError(failed.empty() ? "no first row within two minutes"
                                               : failed.c_str());
            return;
        }
        samples["tab row"].push_back(got->first);
        if (placeholder)
            samples["tab placeholder"].push_back(*placeholder);
        samples["tab answer"].push_back(got->second);
        state.SetIterationTime(got->first / 1000.0);
    }
    state.counters["answer_ms"] = median(samples["tab answer"]);
    state.counters["vs_answer"] = median(samples["tab row"]) / median(samples["tab answer"]);
}
BENCHMARK(BM_KeywordsTabFirstRow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The goals against the medians of this run.
int print_goals() {
    int missed = 0;
    auto has = [](const char* name) { return !samples[name].empty(); };
    std::printf("\nDesktop start and memory goals (medians of this run):\n");
    // The steps of one kind of start that were reported, as "window made N ms, ...".
    auto steps_of = [&](const std::string& name) {
        std::string steps;
        for (const auto& [step, text] : kSteps) {
            const std::string key = name + " " + step;
            if (has(key.c_str()))
                steps += fmt::format("{} {:.0f} ms, ", text, median(samples[key]));
        }
        return steps;
    };
    if (has("bare")) {
        const double bare = median(samples["bare"]);
        std::printf("  bare WebKitGTK window: %.0f ms\n", bare);
        std::printf("    from the spawn: %sfirst frame %.0f ms\n", steps_of("bare").c_str(), bare);
        for (const auto& [name, label] : {std::pair{"empty", "empty data folder"},
                                          std::pair{"library", "current file, 5,000 keywords"},
                                          std::pair{"upgrade", "version-5 upgrade"}}) {
            if (!has(name)) {
                std::printf("  cold start, %s: not measured\n", label);
                ++missed;
                continue;
            }
            const double ms = median(samples[name]);
            const bool met = ms <= kStartGoal * bare;
            missed += !met;
            std::printf("  cold start, %s: %.0f ms = %.2fx the bare window (goal %.1fx): %s\n",
                        label, ms, ms / bare, kStartGoal, met ? "met" : "MISSED");
            std::printf("    from the spawn: %sfirst screen drawn %.0f ms (bare window %.0f ms)\n",
                        steps_of(name).c_str(), ms, bare);
        }
    } else {
        std::printf("  the bare window was not measured\n");
        ++missed;
    }
    if (has("memory")) {
        const double mb = *std::max_element(samples["memory"].begin(), samples["memory"].end());
        const bool met = mb < kMemoryGoalMb;
        missed += !met;
        std::printf(
            "  main process private memory, %d keywords: %.1f MB (goal under %.0f MB): %s\n",
            kLibraryKeywords, mb, kMemoryGoalMb, met ? "met" : "MISSED");
        auto highest = [](const char* name) {
            return *std::max_element(samples[name].begin(), samples[name].end());
        };
        // Clean private pages are library pages no other process maps at the time, so they
        // depend on what else runs; the dirty ones are the process's own.
        std::printf("    dirty: %.1f MB\n", highest("memory dirty"));
        if (has("bare memory"))
            std::printf(
                "    the bare window's main process (the floor): %.1f MB, dirty %.1f MB; "
                "the app is %.1f MB above it, dirty %.1f MB\n",
                highest("bare memory"), highest("bare memory dirty"), mb - highest("bare memory"),
                highest("memory dirty") - highest("bare memory dirty"));
    } else {
        std::printf("  memory: not measured\n");
        ++missed;
    }
    if (has("tab row")) {
        const double row = median(samples["tab row"]), answer = median(samples["tab answer"]);
        const bool met = row <= kTabGoal * answer;
        missed += !met;
        std::printf(
            "  Keywords tab, %d keywords, checks running: first row %.0f ms after the opening = "
            "%.2fx the engine's answer (%.0f ms, the same call with the page idle; goal %.1fx): "
            "%s\n",
            kLibraryKeywords, row, row / answer, answer, kTabGoal, met ? "met" : "MISSED");
        if (has("tab placeholder"))
            std::printf(
                "    the tab's code loaded and its placeholder drawn: %.0f ms after the opening\n",
                median(samples["tab placeholder"]));
    } else {
        std::printf("  Keywords tab: not measured\n");
        ++missed;
    }
    return missed;
}

}  // namespace

int main(int argc, char** argv) {
    // Without a display of its own the program runs itself again on a virtual X server with a
    // private session bus (the desktop suite's), so the figures do not depend on the desktop.
    if (std::getenv("VELMORA_BENCH_DISPLAY") == nullptr) {
        ::setenv("VELMORA_BENCH_DISPLAY", "1", 1);
        std::vector<std::string> args{"xvfb-run",
                                      "-a",
                                      "-s",
                                      "-screen 0 1600x1000x24",
                                      "dbus-run-session",
                                      "--config-file=" VELMORA_SESSION_BUS_CONF,
                                      "--"};
        args.push_back(fs::absolute("/proc/self/exe").string());
        char self[4096];
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0)
            args.back() = std::string(self, static_cast<std::size_t>(n));
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        std::vector<char*> cargs;
        for (auto& a : args)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);
        ::execvp("xvfb-run", cargs.data());
        std::fprintf(stderr, "xvfb-run could not be started: the desktop benchmarks need it\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_goals();
    return 0;
}
