// The app's own web UI in the shell, when the build embedded it: the page boots through the
// bridge to the boot gate's first screen for a fresh data folder (the window showing only once
// the data file is open), to the rescue screen for a damaged data file, and to a screen of its
// own when another program has the data folder. A probe script reports the page's main heading
// as it changes.
#include <gmock/gmock.h>

#include "desktop/suite.hpp"
#include "velmora/engine/host/data_folder_lock.hpp"

namespace velmora::desktop::suite {
namespace {

using ::testing::HasSubstr;

// Reports the page's main heading as it changes, and the page's errors.
const std::string kProbe = page_probe(
    "const h1 = document.querySelector('h1');"
    "return h1 ? `screen h1.${h1.className} ${h1.textContent.trim()}` : 'screen none';",
    R"JS(
  window.addEventListener('error', (e) => report('page error ' + e.message));
  const original = console.error;
  console.error = (...args) => {
    report('console error ' + args.map(String).join(' '));
    original.apply(console, args);
  };)JS");

TEST(WebUi, BootsToTheFirstScreenOrTheRescueScreen) {
    if (std::string why; !web_ui_embedded(why))
        GTEST_SKIP() << why;
    struct Case {
        std::string name;
        bool damaged;
        bool held;           // another program (the suite itself) has the data folder
        std::string screen;  // the start of the heading line the page settles on
        std::string still;   // the part of the screen without an animation
    };
    const std::vector<Case> cases{
        // The welcome screen's right half is an animation.
        {"fresh", false, false, "screen h1.d-first__welcome ", "600x700+0+40"},
        {"damaged", true, false, "screen h1.t-h2 Your data file is damaged", "1200x700+0+40"},
        {"in-use", false, true, "screen h1.t-h2 Velmora is open elsewhere", "1200x700+0+40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        std::filesystem::create_directories(home.data());
        if (c.damaged) {
            std::ofstream(home.data() / "velmora.db") << std::string(8192, 'x');
        }
        engine::DataFolderLock held;
        if (c.held) {
            auto lock = engine::lock_data_folder(home.data(), std::chrono::milliseconds(0));
            ASSERT_TRUE(lock && lock->held());
            held = std::move(*lock);
        }
        const auto report = home.path() / "report.txt";
        auto env_vars = home.environment();
        env_vars["VELMORA_TEST_REPORT"] = report.string();
        env_vars["VELMORA_TEST_PROBE"] = kProbe;
        Process shell(env("VELMORA_WEB_TEST_SHELL"), {}, env_vars,
                      artifact_folder() / ("web-ui-" + c.name + "-output.log"));
        EXPECT_TRUE(wait_until([&] { return has_line_starting(read_lines(report), c.screen); }))
            << read_file(report);
        auto shot = screenshot_when_drawn("web-ui-" + c.name, c.still);
        EXPECT_TRUE(std::filesystem::exists(shot));
        auto lines = read_lines(report);
        EXPECT_FALSE(has_line_starting(lines, "page error")) << read_file(report);
        EXPECT_THAT(read_file(report), ::testing::Not(HasSubstr("could not open")));
        if (c.held) {
            EXPECT_THAT(home.log_lines(),
                        ::testing::Contains(HasSubstr(
                            "engine: DATA_IN_USE: Velmora is already using this data folder in "
                            "another program.")));
        }
        shell.terminate();
    }
}

// The window shows only once the database is open. Here another program (the sqlite3 shell, in
// a transaction) holds the data file as the app starts, so the engine's open waits: the app has
// started (its log says so) but no window shows while the file is held; once it is let go the
// window shows the first screen, not the rescue screen.
TEST(WebUi, NoWindowShowsBeforeTheDataFileIsOpen) {
    if (std::string why; !web_ui_embedded(why))
        GTEST_SKIP() << why;
    Home home;
    std::filesystem::create_directories(home.data());
    const auto held = home.path() / "held";
    const auto hold = home.path() / "hold";
    std::ofstream(hold).flush();
    struct Release {
        std::filesystem::path hold;
        ~Release() { std::filesystem::remove(hold); }
    } release{hold};
    Process holder("/usr/bin/sqlite3",
                   {(home.data() / "velmora.db").string(), "BEGIN EXCLUSIVE;",
                    ".system touch '" + held.string() + "'",
                    ".system while [ -e '" + hold.string() + "' ]; do sleep 0.05; done", "COMMIT;"},
                   {}, artifact_folder() / "web-ui-held-sqlite3.log");
    ASSERT_TRUE(
        wait_until([&] { return std::filesystem::exists(held); }, std::chrono::seconds(10)));

    const auto report = home.path() / "report.txt";
    auto env_vars = home.environment();
    env_vars["VELMORA_TEST_REPORT"] = report.string();
    env_vars["VELMORA_TEST_PROBE"] = kProbe;
    Process shell(env("VELMORA_WEB_TEST_SHELL"), {}, env_vars,
                  artifact_folder() / "web-ui-held-output.log");
    ASSERT_TRUE(wait_until([&] {
        for (const auto& line : home.log_lines())
            if (line.find("velmora_app: Velmora ") != std::string::npos)
                return true;
        return false;
    })) << "the app did not start";
    // Well within the engine's wait for a held file (10 s): no window, no page.
    EXPECT_FALSE(
        wait_until([&] { return !app_windows().empty() || std::filesystem::exists(report); },
                   std::chrono::seconds(4)))
        << read_file(report);
    std::filesystem::remove(hold);
    EXPECT_EQ(holder.wait_exit(std::chrono::seconds(20)), 0);

    EXPECT_TRUE(wait_until([&] {
        return has_line_starting(read_lines(report), "screen h1.d-first__welcome ");
    })) << read_file(report);
    EXPECT_FALSE(app_windows().empty());
    const std::string seen = read_file(report);
    EXPECT_THAT(seen, ::testing::Not(HasSubstr("damaged")));
    EXPECT_THAT(seen, ::testing::Not(HasSubstr("could not open")));
    EXPECT_FALSE(has_line_starting(read_lines(report), "page error")) << seen;
    shell.terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
