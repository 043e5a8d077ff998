// A dark GTK theme, asked for in the user's GTK settings or in GTK_THEME: the window's own parts
// (its menu bar) stay in the light variant, as the page does.
#include <gmock/gmock.h>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

// The mean brightness (0 to 1) of `area` of the screenshot `file`.
double brightness(const std::filesystem::path& file, const std::string& area) {
    const std::string mean = run_command("convert '" + file.string() + "' -crop " + area +
                                         " +repage -colorspace Gray -format '%[fx:mean]' info: "
                                         "2>/dev/null");
    return mean.empty() ? -1 : std::stod(mean);
}

TEST(Theme, TheMenuBarStaysLightUnderADarkTheme) {
    struct Case {
        std::string name;
        std::string settings_ini;  // the user's GTK settings
        std::string gtk_theme;     // GTK_THEME
    };
    const std::vector<Case> cases{
        {"prefer dark", "[Settings]\ngtk-application-prefer-dark-theme=true\n", ""},
        {"GTK_THEME", "", "Adwaita:dark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        if (!c.settings_ini.empty()) {
            std::filesystem::create_directories(home.config() / "gtk-3.0");
            std::ofstream(home.config() / "gtk-3.0" / "settings.ini") << c.settings_ini;
        }
        const auto report = home.path() / "report.txt";
        auto environment = home.environment();
        environment["VELMORA_TEST_REPORT"] = report.string();
        if (!c.gtk_theme.empty())
            environment["GTK_THEME"] = c.gtk_theme;
        Process shell(test_shell_path(), {}, environment, artifact_folder() / "theme-output.log");
        ASSERT_TRUE(wait_until([&] { return has_line_starting(read_lines(report), "done"); }));
        ASSERT_TRUE(wait_until([] { return app_windows().size() == 1; }));
        const Geometry g = window_geometry(app_windows().front());
        // The menu bar: the top strip of the window, left of where its items end.
        const std::string menu_bar =
            "200x14+" + std::to_string(g.x + 4) + "+" + std::to_string(g.y + 4);
        const auto shot = screenshot_when_drawn("theme-" + c.name, menu_bar);
        EXPECT_GT(brightness(shot, menu_bar), 0.7) << "the menu bar is dark";
        shell.terminate();
    }
}

}  // namespace
}  // namespace velmora::desktop::suite
