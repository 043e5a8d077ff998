// Right-clicks in the window: the page shows no browser menu (back, forward, stop, reload); a
// text field keeps its editing menu.
#include <gmock/gmock.h>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

// The visible windows of the screen; a menu that pops up adds its own.
std::size_t visible_window_count() {
    std::istringstream in(run_command("xdotool search --onlyvisible --name '' 2>/dev/null"));
    std::size_t count = 0;
    for (std::string id; std::getline(in, id);)
        count += !id.empty();
    return count;
}

void right_click(const std::string& window, int x, int y) {
    run_command("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                std::to_string(y) + " click 3");
}

TEST(ContextMenu, OnlyTextFieldsGetAMenu) {
    Home home;
    auto report = home.path() / "report.txt";
    auto shell = start_test_shell(home, report);
    ASSERT_TRUE(wait_until([&] { return read_file(report).find("done") != std::string::npos; }));
    const auto window = app_windows().at(0);
    const std::size_t before = visible_window_count();

    // The page's empty part: nothing pops up.
    right_click(window, 700, 600);
    EXPECT_FALSE(
        wait_until([&] { return visible_window_count() > before; }, std::chrono::seconds(3)));
    screenshot("context-menu-page");

    // The text field (the test page's one input, near the top left): its editing menu.
    right_click(window, 300, 289);
    EXPECT_TRUE(wait_until([&] { return visible_window_count() > before; }));
    screenshot("context-menu-field");
    run_command("xdotool key Escape");
    shell->terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
