// The real `velmora` executable as a user starts it: its window, a second launch, quiet starts,
// the quit shortcut, a damaged data file and starts that cannot go on.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class AppWindow : public ::testing::Test {
  protected:
    std::unique_ptr<Process> start(std::vector<std::string> args = {}) {
        // A window of an instance that has just quit can stay listed for a moment after the
        // process is gone; it must not be taken for the new instance's window.
        EXPECT_TRUE(wait_until([] { return app_windows().empty(); }));
        starts_before = starts();
        return std::make_unique<Process>(app_path(), args, home.environment(),
                                         artifact_folder() / "velmora-output.log");
    }
    bool one_window() {
        return wait_until([] { return app_windows().size() == 1; });
    }
    // What the data folder's logs say, for a start that did not show its window.
    std::string start_log() const {
        std::string text = "the app's log:\n";
        for (const auto& line : home.log_lines())
            text += line + "\n";
        return text;
    }
    // A second launch returns once the running instance has taken its arguments, so the first
    // instance's setup is over by then.
    // The first instance owns the app's name on the bus once it has begun its setup (its log
    // file exists).
    bool set_up() {
        return wait_until([&] { return starts() > starts_before; });
    }
    std::size_t starts() {
        std::size_t n = 0;
        for (const auto& line : home.log_lines())
            n += line.find("velmora_app: Velmora 0.1.12 starts") != std::string::npos;
        return n;
    }
    int launch_again(std::vector<std::string> args = {}) {
        Process second(app_path(), args, home.environment(),
                       artifact_folder() / "velmora-output.log");
        return second.wait_exit().value_or(-1);
    }

    Home home;
    std::size_t starts_before = 0;
};

TEST_F(AppWindow, OpensOneWindowThatASecondLaunchRaisesAndCtrlQQuits) {
    auto app = start();
    ASSERT_TRUE(one_window()) << start_log();
    auto window = app_windows().front();
    Geometry g = window_geometry(window);
    EXPECT_EQ(g.width, 1440);
    EXPECT_EQ(g.height, 900);
    EXPECT_EQ(launch_again(), 0);
    EXPECT_EQ(app_windows().size(), 1u);
    EXPECT_TRUE(app->running());
    // The left part of the first screen: the welcome screen's right half is an animation.
    screenshot_when_drawn("app-window", "600x700+0+40");
    type_keys(window, "ctrl+q");
    EXPECT_EQ(app->wait_exit(), 0);
    EXPECT_TRUE(std::filesystem::exists(home.data() / "velmora.db"));
}

TEST_F(AppWindow, CtrlQKeepsTheWindowSizeForTheNextStart) {
    auto app = start();
    ASSERT_TRUE(one_window()) << start_log();
    auto window = app_windows().front();
    run_command("xdotool windowsize --sync " + window + " 1500 950");
    ASSERT_TRUE(wait_until([&] { return window_geometry(window).width == 1500; }));
    type_keys(window, "ctrl+q");
    ASSERT_EQ(app->wait_exit(), 0);
    const auto state = read_file(home.data() / ".window-state.json");
    EXPECT_THAT(state, HasSubstr("\"width\":1500"));
    EXPECT_THAT(state, HasSubstr("\"height\":950"));
    EXPECT_THAT(state, HasSubstr("\"maximized\":false"));

    auto again = start();
    ASSERT_TRUE(one_window()) << start_log();
    Geometry g = window_geometry(app_windows().front());
    EXPECT_EQ(g.width, 1500);
    EXPECT_EQ(g.height, 950);
    type_keys(app_windows().front(), "ctrl+q");
    EXPECT_EQ(again->wait_exit(), 0);
}

// A state file nested far past the limit of all outside JSON (a member a million arrays deep): the
// start passes it over and shows the window at its first size, and the close, which writes the
// state back, writes a fresh one instead of copying what it could not read.
TEST_F(AppWindow, AHostileStateFileIsPassedOverAtStartAndReplacedAtClose) {
    std::filesystem::create_directories(home.data());
    std::ofstream(home.data() / ".window-state.json")
        << R"({"width":1500,"height":950,"maximized":false,"deep":)" << std::string(1'000'000, '[')
        << std::string(1'000'000, ']') << "}";
    auto app = start();
    ASSERT_TRUE(one_window()) << start_log();
    auto window = app_windows().front();
    Geometry g = window_geometry(window);
    EXPECT_EQ(g.width, 1440);
    EXPECT_EQ(g.height, 900);
    type_keys(window, "ctrl+q");
    ASSERT_EQ(app->wait_exit(), 0) << start_log();
    const auto state = read_file(home.data() / ".window-state.json");
    EXPECT_THAT(state, HasSubstr("\"width\":1440"));
    EXPECT_THAT(state, Not(HasSubstr("deep")));
}

// A saved place is kept where the window can be reached there; one off every monitor (the suite's
// screen is 1600 by 1000) is centred.
TEST_F(AppWindow, ASavedPlaceOffTheScreenIsCentred) {
    struct Case {
        int x, y;            // saved
        int want_x, want_y;  // where the window shows
    };
    const Case cases[] = {{120, 60, 120, 60}, {5000, 3000, 80, 50}, {-1400, 10, 80, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        std::filesystem::create_directories(home.data());
        std::ofstream(home.data() / ".window-state.json") << nlohmann::json{
            {"width", 1440},
            {"height", 900},
            {"x", c.x},
            {"y", c.y},
            {"maximized", false}}.dump();
        auto app = start();
        ASSERT_TRUE(one_window()) << start_log();
        const auto window = app_windows().front();
        EXPECT_TRUE(wait_until(
            [&] {
                const Geometry g = window_geometry(window);
                return g.x == c.want_x && g.y == c.want_y;
            },
            std::chrono::seconds(10)))
            << window_geometry(window).x << "," << window_geometry(window).y;
        type_keys(window, "ctrl+q");
        ASSERT_EQ(app->wait_exit(), 0);
    }
}

TEST_F(AppWindow, QuietStartsShowNoWindowUntilTheUserOpensTheApp) {
    auto app = start({"--quiet"});
    ASSERT_TRUE(set_up());
    ASSERT_EQ(launch_again({"--quiet"}), 0);
    EXPECT_TRUE(app->running());
    EXPECT_TRUE(app_windows().empty());
    // The login start and the bridge pass --quiet; the user's own launch shows the window.
    ASSERT_EQ(launch_again(), 0);
    EXPECT_TRUE(one_window());
    type_keys(app_windows().front(), "ctrl+q");
    EXPECT_EQ(app->wait_exit(), 0);

    // The marker written before an update's restart also starts quietly, and is used up.
    std::ofstream(home.data() / "open-quietly");
    auto again = start();
    ASSERT_TRUE(set_up());
    ASSERT_EQ(launch_again({"--quiet"}), 0);
    EXPECT_TRUE(app_windows().empty());
    EXPECT_FALSE(std::filesystem::exists(home.data() / "open-quietly"));
    again->terminate();
}

TEST_F(AppWindow, DamagedDataFileShowsTheRescueScreenAndOneEngineLine) {
    std::filesystem::create_directories(home.data());
    std::ofstream(home.data() / "velmora.db") << std::string(8192, 'x');
    auto app = start();
    ASSERT_TRUE(one_window()) << start_log();
    screenshot_when_drawn("rescue-screen");
    std::vector<std::string> engine_lines;
    for (const auto& line : home.log_lines()) {
        if (line.find("engine: ") != std::string::npos)
            engine_lines.push_back(line);
    }
    ASSERT_EQ(engine_lines.size(), 1u);
    EXPECT_THAT(engine_lines[0],
                HasSubstr("error velmora_app: engine: DATA_DAMAGED: The data file is damaged."));
    type_keys(app_windows().front(), "ctrl+q");
    EXPECT_EQ(app->wait_exit(), 0);
}

TEST_F(AppWindow, AFolderBlockedByAFileStopsTheStartAndIsNamed) {
    // The data folder itself, or its logs folder, is a file.
    for (const auto& blocked : {home.data() / "logs", home.data()}) {
        std::filesystem::remove_all(home.data());
        std::filesystem::create_directories(blocked.parent_path());
        std::ofstream(blocked) << "not a folder";
        const auto output = home.path() / "blocked-output.log";
        std::filesystem::remove(output);
        auto status = Process(app_path(), {}, home.environment(), output).wait_exit();
        ASSERT_TRUE(status) << blocked;
        EXPECT_NE(*status, 0);
        EXPECT_TRUE(app_windows().empty());
        EXPECT_THAT(read_file(output), HasSubstr("Velmora could not start: " + blocked.string() +
                                                 " is a file, where a folder must be\n"));
    }
}

TEST_F(AppWindow, AStartWithoutADisplayEndsWithItsReason) {
    auto environment = home.environment();
    environment["DISPLAY"] = "";
    // The engine's opening once raced the end of such a start; a few starts show it.
    for (int run = 0; run < 3; ++run) {
        const auto output = home.path() / "no-display-output.log";
        std::filesystem::remove(output);
        auto status =
            Process(app_path(), {}, environment, output).wait_exit(std::chrono::seconds(20));
        ASSERT_EQ(status, 1) << read_file(output);
        const auto text = read_file(output);
        EXPECT_EQ(text, "Velmora could not start: the display \"\" could not be opened\n");
    }
}

// "--help" ("-h") and "--version" print and end: no window, no data folder, and a running instance
// is not raised (its window stays hidden).
TEST_F(AppWindow, HelpAndVersionPrintAndEndWithoutTheApp) {
    struct Case {
        std::vector<std::string> args;
        std::string starts;  // the start of what the program prints
    };
    const std::vector<Case> cases{
        {{"--help"}, "Usage: velmora [--quiet]\n"},
        {{"-h"}, "Usage: velmora [--quiet]\n"},
        {{"--quiet", "--version"}, "Velmora 0.1.12\n"},
        {{"--version", "--help"}, "Usage: velmora [--quiet]\n"},
    };
    const auto output = home.path() / "information-output.log";
    for (const auto& c : cases) {
        std::filesystem::remove(output);
        ASSERT_EQ(Process(app_path(), c.args, home.environment(), output).wait_exit(), 0);
        EXPECT_TRUE(read_file(output).starts_with(c.starts)) << read_file(output);
        EXPECT_FALSE(std::filesystem::exists(home.data())) << "the app started";
    }
    EXPECT_EQ(read_file(output).find("Velmora 0.1.12"), std::string::npos);

    auto app = start({"--quiet"});
    ASSERT_TRUE(set_up());
    for (const auto& c : cases) {
        std::filesystem::remove(output);
        ASSERT_EQ(Process(app_path(), c.args, home.environment(), output).wait_exit(), 0);
        EXPECT_TRUE(read_file(output).starts_with(c.starts)) << read_file(output);
    }
    EXPECT_FALSE(wait_until([] { return !app_windows().empty(); }, std::chrono::seconds(3)))
        << "the running instance was raised";
    EXPECT_TRUE(app->running());
    app->terminate();
}

TEST_F(AppWindow, McpFlagInAnyPositionRunsTheBridgeOnly) {
    Process bridge(app_path(), {"--quiet", "--mcp"}, home.environment(),
                   artifact_folder() / "velmora-output.log");
    EXPECT_EQ(bridge.wait_exit(), 0);
    EXPECT_FALSE(std::filesystem::exists(home.data() / "logs"));
    EXPECT_TRUE(app_windows().empty());
}

}  // namespace
}  // namespace velmora::desktop::suite
