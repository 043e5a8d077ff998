// The window's page process ends (killed, as the system does when memory runs out): the page is
// loaded again; when it ends again at once, the window says what happened.
#include <gmock/gmock.h>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

// Kills the page process that `parent` started; whether there was one.
bool kill_page_process(pid_t parent) {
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
        if (name == "WebKitWebProces" && ppid == parent) {
            ::kill(std::stoi(entry.path().filename().string()), SIGKILL);
            return true;
        }
    }
    return false;
}

std::size_t count_in(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string log_text(const Home& home) {
    std::string text;
    for (const auto& line : home.log_lines())
        text += line + "\n";
    return text;
}

TEST(PageProcess, AnEndedPageIsLoadedAgainAndASecondEndIsExplained) {
    Home home;
    auto report = home.path() / "report.txt";
    auto shell = start_test_shell(home, report);
    ASSERT_TRUE(wait_until([&] { return count_in(read_file(report), "\ndone") == 1; }));

    ASSERT_TRUE(kill_page_process(shell->pid()));
    ASSERT_TRUE(wait_until([&] { return count_in(read_file(report), "\ndone") == 2; }))
        << "the page was not loaded again";
    EXPECT_THAT(log_text(home),
                ::testing::HasSubstr("the page stopped (it crashed); it is loaded again"));

    ASSERT_TRUE(kill_page_process(shell->pid()));
    ASSERT_TRUE(wait_until([&] {
        return log_text(home).find("the page stopped again (it crashed)") != std::string::npos;
    }));
    screenshot_when_drawn("page-stopped-twice");
    EXPECT_EQ(count_in(read_file(report), "\ndone"), 2u);
    EXPECT_TRUE(shell->running());
    EXPECT_EQ(app_windows().size(), 1u);
    shell->terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
