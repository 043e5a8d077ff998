#pragma once
// Support of the desktop suite: it starts the shell's executables as separate processes under
// the suite's virtual X server and private session bus, each with its own home folder, and
// looks at them from outside (windows through xdotool, screenshots through ImageMagick).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/home.hpp"
#include "support/spawn_program.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/settings_table.hpp"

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

inline std::filesystem::path artifact_folder() {
    std::filesystem::path folder = env("VELMORA_ARTIFACTS");
    if (folder.empty())
        folder = std::filesystem::temp_directory_path() / "velmora-artifacts";
    std::filesystem::create_directories(folder);
    return folder;
}

// One user's folders: HOME and the XDG folders in a temp folder.
using ::velmora::desktop::testing::Home;

// Stores `settings` in `home`'s data file before the start, as an earlier run would have left
// them; whether that worked.
inline bool store_settings(const Home& home, const nlohmann::json& settings) {
    std::filesystem::create_directories(home.data());
    auto db = db::open_db((home.data() / "velmora.db").string());
    if (!db)
        return false;
    return db::write_transaction(
               **db,
               [&](db::WriteTx& w) { return db::upsert_setting(w, "settings", settings.dump()); })
        .has_value();
}

// A started executable; killed when dropped if it is still running.
class Process {
  public:
    Process(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& extra_env, const std::filesystem::path& log)
        : pid_(::velmora::desktop::testing::spawn_program(program, args, extra_env, log)) {}
    ~Process() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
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

// The test shell for `home`, its page reporting into `report`; it has run its page when
// `report` holds "done".
inline std::unique_ptr<Process> start_test_shell(const Home& home,
                                                 const std::filesystem::path& report) {
    auto env = home.environment();
    env["VELMORA_TEST_REPORT"] = report.string();
    return std::make_unique<Process>(test_shell_path(), std::vector<std::string>{}, env,
                                     artifact_folder() / "test-shell-output.log");
}

// The page process (WebKit's web process) that `parent` started; -1 when there is none.
inline pid_t page_process(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = read_file(entry.path() / "stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (name == "WebKitWebProces" && ppid == parent)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// The visible top-level windows named "Velmora". A search can miss a window that is there while
// another window of the app comes and goes (the web view's helper windows as the page starts):
// an empty answer is only taken once it is given three times in a row.
inline std::vector<std::string> app_windows() {
    std::vector<std::string> ids;
    for (int look = 0; look < 3 && ids.empty(); ++look) {
        if (look > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::istringstream in(
            run_command("xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null"));
        for (std::string id; std::getline(in, id);) {
            if (!id.empty())
                ids.push_back(id);
        }
    }
    return ids;
}

// One property of the app's tray item, as gdbus prints it ("<'value'>").
inline std::string tray_property(const std::string& name) {
    return run_command(
        "gdbus call --session --dest app.velmora.app --object-path "
        "/org/ayatana/NotificationItem/app_velmora_app --method "
        "org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem " +
        name + " 2>&1");
}

// Clicks the tray menu's item labelled `label` as the panel does (over the item's menu); whether
// the menu had it.
inline bool click_tray_item(const std::string& label) {
    const std::string menu =
        "--dest app.velmora.app --object-path /org/ayatana/NotificationItem/app_velmora_app/Menu";
    const std::string layout = run_command(
        "gdbus call --session " + menu + " --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'");
    std::smatch found;
    const std::regex item("<\\((\\d+), \\{[^}]*'label': <'" + label + "'>");
    if (!std::regex_search(layout, found, item))
        return false;
    run_command("gdbus call --session " + menu + " --method com.canonical.dbusmenu.Event -- " +
                found[1].str() + " clicked '<0>' 0");
    return true;
}

struct Geometry {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

inline Geometry window_geometry(const std::string& id) {
    std::istringstream in(run_command("xdotool getwindowgeometry --shell " + id));
    Geometry g;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("WIDTH="))
            g.width = std::stoi(line.substr(6));
        if (line.starts_with("HEIGHT="))
            g.height = std::stoi(line.substr(7));
        if (line.starts_with("X="))
            g.x = std::stoi(line.substr(2));
        if (line.starts_with("Y="))
            g.y = std::stoi(line.substr(2));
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

// Whether `area` (ImageMagick geometry) of the screenshot `file` shows something (it is not one
// colour).
inline bool drawn(const std::filesystem::path& file, const std::string& area) {
    const std::string spread = run_command("convert '" + file.string() + "' -crop " + area +
                                           " +repage -format "
                                           "'%[fx:standard_deviation]' info: 2>/dev/null");
    return !spread.empty() && std::stod(spread) > 0.01;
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
            std::string pixels = run_command("convert '" + file.string() + "' -crop " + area +
                                             " +repage rgb:- 2>/dev/null");
            bool settled = !previous.empty() && pixels == previous;
            previous = std::move(pixels);
            return settled && drawn(file, area);
        },
        std::chrono::seconds(30));
    return file;
}

// Whether the shell's UI table holds the web UI's build (else the fallback page).
inline bool web_ui_embedded(std::string& why) {
    std::string source = read_file(env("VELMORA_UI_SOURCE"));
    while (!source.empty() && (source.back() == '\n' || source.back() == '\r'))
        source.pop_back();
    std::string dist = env("VELMORA_WEB_DIST");
    if (!source.empty() && !dist.empty() &&
        std::filesystem::path(source).lexically_normal() ==
            std::filesystem::path(dist).lexically_normal())
        return true;
    why = "the shell embeds " + (source.empty() ? std::string("nothing known") : source) +
          ", not the web UI: build it (npm run build in apps/desktop/web) before the shell";
    return false;
}

// The shell's answers that the web UI's tests read (shell_answers.json beside the suite's
// sources, named by VELMORA_SHELL_ANSWERS): a test that sees the shell give one holds it against
// the recorded one, or records it again when VELMORA_UPDATE_GOLDEN is set.
inline void hold_shell_answer(const std::string& name, const nlohmann::json& seen) {
    const std::filesystem::path file = env("VELMORA_SHELL_ANSWERS");
    ASSERT_FALSE(file.empty()) << "VELMORA_SHELL_ANSWERS names no file";
    nlohmann::json recorded = nlohmann::json::parse(read_file(file), nullptr, false);
    if (!recorded.is_object())
        recorded = nlohmann::json::object();
    if (!env("VELMORA_UPDATE_GOLDEN").empty()) {
        ASSERT_FALSE(seen.is_discarded()) << "no answer was seen for " << name;
        recorded[name] = seen;
        std::ofstream(file) << recorded.dump(2) << "\n";
        return;
    }
    ASSERT_FALSE(seen.is_discarded()) << "no answer was seen for " << name;
    ASSERT_TRUE(recorded.contains(name)) << name << " is not recorded in " << file.string();
    EXPECT_EQ(recorded[name], seen)
        << "the shell no longer answers " << name << " as " << file.string()
        << " records it (VELMORA_UPDATE_GOLDEN=1 records it again)";
}

// The JSON after `prefix` in the `nth` line of `lines` that starts with it and goes on with JSON
// (a page's report; "ready asking" is no answer of "ready ").
inline nlohmann::json reported_json(const std::vector<std::string>& lines, std::string_view prefix,
                                    std::size_t nth = 0) {
    for (const auto& l : lines) {
        if (!l.starts_with(prefix))
            continue;
        auto value = nlohmann::json::parse(l.substr(prefix.size()), nullptr, false);
        if (!value.is_discarded() && nth-- == 0)
            return value;
    }
    return nlohmann::json::value_t::discarded;
}

// A probe script for a page the suite did not write: it reports the line that `line_body` (the
// body of a function) answers each time the page changes it, then runs `extra` (which may use
// `report`).
inline std::string page_probe(std::string_view line_body, std::string_view extra = {}) {
    return "(() => {\n"
           "  const report = (line) => "
           "window.webkit.messageHandlers.report.postMessage(String(line));\n"
           "  let last = '';\n"
           "  const line_now = () => { " +
           std::string(line_body) +
           " };\n"
           "  const look = () => {\n"
           "    const line = line_now();\n"
           "    if (line !== last) {\n"
           "      last = line;\n"
           "      report(line);\n"
           "    }\n"
           "  };\n"
           "  new MutationObserver(look).observe(document.documentElement,\n"
           "      { subtree: true, childList: true, characterData: true });\n"
           "  look();\n" +
           std::string(extra) + "\n})();";
}

}  // namespace velmora::desktop::suite
