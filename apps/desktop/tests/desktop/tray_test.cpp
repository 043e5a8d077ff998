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
    shell->terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
