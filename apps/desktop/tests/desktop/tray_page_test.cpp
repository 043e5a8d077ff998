// A page chosen from the tray while the window is closed: the window opens on that page with the
// app's own web UI (when the build embedded it).
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

// Reports where the page is and its main heading as they change.
const std::string kProbe = page_probe(
    "const h1 = document.querySelector('h1');"
    "return 'at ' + location.hash + ' ' + (h1 ? h1.textContent.trim() : '');");

TEST(TrayPage, APageChosenWithTheWindowClosedOpensThere) {
    if (std::string why; !web_ui_embedded(why))
        GTEST_SKIP() << why;
    Home home;
    ASSERT_TRUE(
        store_settings(home, {{"onboarded", true}, {"closeAsked", true}, {"keepRunning", true}}));
    const auto report = home.path() / "report.txt";
    auto env_vars = home.environment();
    env_vars["VELMORA_TEST_REPORT"] = report.string();
    env_vars["VELMORA_TEST_PROBE"] = kProbe;
    // A quiet start: the tray only, no window.
    Process shell(env("VELMORA_WEB_TEST_SHELL"), {"--quiet"}, env_vars,
                  artifact_folder() / "tray-page-output.log");
    ASSERT_TRUE(wait_until([] { return click_tray_item("Settings"); }));
    ASSERT_TRUE(wait_until([] { return app_windows().size() == 1; }));
    EXPECT_TRUE(wait_until([&] {
        return has_line_starting(read_lines(report), "at #/settings/general");
    })) << read_file(report);
    screenshot_when_drawn("tray-page-settings");
    // It stays there: nothing takes the window back to the overview.
    const auto lines = read_lines(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("at #/settings/general")) << read_file(report);
    shell.terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
