// The tray icon as the panel reads it over the session bus (the StatusNotifierItem of the app).
#include <gmock/gmock.h>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The text between the first "<'" and "'>".
std::string value_of(const std::string& printed) {
    const auto start = printed.find("<'");
    const auto end = printed.find("'>");
    if (start == std::string::npos || end == std::string::npos || end < start)
        return {};
    return printed.substr(start + 2, end - start - 2);
}

TEST(Tray, TheIconIsASymbolicOneThePanelTints) {
    Home home;
    auto report = home.path() / "report.txt";
    auto shell = start_test_shell(home, report);
    ASSERT_TRUE(wait_until([&] { return read_file(report).find("done") != std::string::npos; }));

    // A named icon ending in "-symbolic" from the user's icon theme: never a file path, which
    // the panel would draw as it is.
    const std::string name = value_of(tray_property("IconName"));
    EXPECT_EQ(name, "velmora-tray-symbolic");
    const auto file =
        home.path() / "data" / "icons" / "hicolor" / "scalable" / "status" / (name + ".svg");
    const std::string svg = read_file(file);
    EXPECT_THAT(svg, HasSubstr("<svg")) << file;
    // One flat colour: the panel puts its own in place of it.
    EXPECT_THAT(svg, Not(HasSubstr("gradient"))) << file;
    EXPECT_THAT(svg, Not(HasSubstr("<image"))) << file;
    // The usual tray sizes as PNGs that GTK tints the same way.
    for (const char* size : {"16x16", "22x22", "24x24", "32x32", "48x48"}) {
        const auto png =
            home.path() / "data" / "icons" / "hicolor" / size / "status" / (name + ".symbolic.png");
        EXPECT_EQ(read_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n") << png;
    }
    shell->terminate();
}

// The suite's bus has no panel host, so the icon is drawn in the app's own process, as on a
// desktop without a tray. At a tray size it is drawn from its PNG: the SVG renderer, a library
// of several megabytes that nothing else in the app needs, is never loaded.
TEST(Tray, WithoutAPanelTheIconIsDrawnWithoutTheSvgRenderer) {
    Home home;
    auto report = home.path() / "report.txt";
    auto shell = start_test_shell(home, report);
    ASSERT_TRUE(wait_until([&] { return read_file(report).find("done") != std::string::npos; }));
    const auto maps = "/proc/" + std::to_string(shell->pid()) + "/maps";
    auto mapped = [&](const char* library) {
        return read_file(maps).find(library) != std::string::npos;
    };
    // The icon is drawn within a second of the start; a load would show in that time.
    EXPECT_FALSE(wait_until([&] { return mapped("librsvg"); }, std::chrono::seconds(3)));
    EXPECT_FALSE(mapped("libpixbufloader-svg"));
    shell->terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
