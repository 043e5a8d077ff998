// The window's page process ends (killed, as the system does when memory runs out): the page is
// loaded again; when it ends again at once, the window says what happened.
#include <gmock/gmock.h>

#include "desktop/suite.hpp"
#include "desktop/window_manager.hpp"

namespace velmora::desktop::suite {
namespace {

// Kills the page process that `parent` started; whether there was one.
bool kill_page_process(pid_t parent) {
    const pid_t page = page_process(parent);
    return page > 0 && ::kill(page, SIGKILL) == 0;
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

// The note the page gets once it has been loaded again, as the test page reports it.
constexpr std::string_view kReloadNote =
    "event {\"kind\":\"info\",\"text\":\"The window stopped working and was loaded again. "
    "Your data is safe.\",\"type\":\"toast\"}";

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
    EXPECT_TRUE(wait_until([&] { return count_in(read_file(report), kReloadNote) == 1; }))
        << read_file(report);

    ASSERT_TRUE(kill_page_process(shell->pid()));
    ASSERT_TRUE(wait_until([&] {
        return log_text(home).find("the page stopped again (it crashed)") != std::string::npos;
    }));
    screenshot_when_drawn("page-stopped-twice");
    EXPECT_EQ(count_in(read_file(report), "\ndone"), 2u);
    EXPECT_EQ(count_in(read_file(report), kReloadNote), 1u);
    EXPECT_TRUE(shell->running());
    EXPECT_EQ(app_windows().size(), 1u);
    shell->terminate();
}

// The stopped page says to close the window and open it again from the tray: closing it does
// that, even where a close after onboarding would otherwise ask the page first.
TEST(PageProcess, TheStoppedPageClosesToTheTray) {
    Home home;
    ASSERT_TRUE(store_settings(home, {{"onboarded", true}, {"closeAsked", false}}));
    auto report = home.path() / "report.txt";
    auto shell = start_test_shell(home, report);
    ASSERT_TRUE(wait_until([&] { return count_in(read_file(report), "\ndone") == 1; }));
    ASSERT_TRUE(kill_page_process(shell->pid()));
    ASSERT_TRUE(wait_until([&] { return count_in(read_file(report), "\ndone") == 2; }));
    ASSERT_TRUE(kill_page_process(shell->pid()));
    ASSERT_TRUE(wait_until([&] {
        return log_text(home).find("the page stopped again (it crashed)") != std::string::npos;
    }));
    ASSERT_EQ(app_windows().size(), 1u);

    request_close(app_windows().at(0));
    EXPECT_TRUE(wait_until([] { return app_windows().empty(); }, std::chrono::seconds(10)))
        << "the stopped page's window did not close";
    EXPECT_TRUE(shell->running());
    // Opened again, the window has the page again.
    Process again(test_shell_path(), {}, home.environment(),
                  artifact_folder() / "test-shell-output.log");
    EXPECT_EQ(again.wait_exit(), 0);
    EXPECT_TRUE(wait_until([&] { return count_in(read_file(report), "\ndone") == 3; }));
    EXPECT_EQ(app_windows().size(), 1u);
    shell->terminate();
}

// The app's own UI, loaded again after its page process ended, tells the user so.
TEST(PageProcess, TheAppsOwnPageLoadedAgainSaysSo) {
    if (std::string why; !web_ui_embedded(why))
        GTEST_SKIP() << why;
    Home home;
    const auto report = home.path() / "report.txt";
    auto env_vars = home.environment();
    env_vars["VELMORA_TEST_REPORT"] = report.string();
    env_vars["VELMORA_TEST_PROBE"] = page_probe(
        "const h1 = document.querySelector('h1');"
        "const toasts = Array.from(document.querySelectorAll('.a-toast__text'),"
        "    (t) => t.textContent.trim());"
        "return `screen ${h1 ? h1.className : 'none'} toasts [${toasts.join(' | ')}]`;");
    Process shell(env("VELMORA_WEB_TEST_SHELL"), {}, env_vars,
                  artifact_folder() / "page-reloaded-output.log");
    const std::string first_screen = "screen d-first__welcome ";
    ASSERT_TRUE(wait_until([&] { return has_line_starting(read_lines(report), first_screen); }))
        << read_file(report);
    const std::string note =
        "toasts [The window stopped working and was loaded again. Your data is safe.]";
    EXPECT_EQ(count_in(read_file(report), note), 0u) << "a first start says nothing";

    ASSERT_TRUE(kill_page_process(shell.pid()));
    ASSERT_TRUE(wait_until([&] { return count_in(read_file(report), note) > 0; }))
        << read_file(report);
    // The page comes back to its first screen.
    EXPECT_TRUE(wait_until([&] {
        const auto lines = read_lines(report);
        return !lines.empty() && lines.back().starts_with(first_screen);
    })) << read_file(report);
    // And the window shows it (the part without the welcome screen's animation).
    const std::string still = "600x700+0+40";
    EXPECT_TRUE(drawn(screenshot_when_drawn("page-loaded-again", still), still))
        << "the page loaded again is not drawn";
    EXPECT_TRUE(shell.running());
    shell.terminate();
}

// The app's own UI comes back on the page the user was on, not on its start page.
TEST(PageProcess, TheAppsOwnPageComesBackWhereTheUserWas) {
    if (std::string why; !web_ui_embedded(why))
        GTEST_SKIP() << why;
    Home home;
    ASSERT_TRUE(store_settings(home, {{"onboarded", true}}));
    const auto report = home.path() / "report.txt";
    auto env_vars = home.environment();
    env_vars["VELMORA_TEST_REPORT"] = report.string();
    env_vars["VELMORA_TEST_PROBE"] = page_probe(
        "const h1 = document.querySelector('h1');"
        "const toasts = document.querySelectorAll('.a-toast__text').length;"
        "return `at ${location.hash} ${h1 ? h1.textContent.trim() : ''} toasts ${toasts}`;");
    Process shell(env("VELMORA_WEB_TEST_SHELL"), {}, env_vars,
                  artifact_folder() / "page-where-output.log");
    ASSERT_TRUE(wait_until([&] { return has_line_starting(read_lines(report), "at #/overview"); }))
        << read_file(report);
    // The user goes to the settings (Ctrl+,).
    ASSERT_TRUE(wait_until([] { return app_windows().size() == 1; }));
    type_keys(app_windows().front(), "ctrl+comma");
    ASSERT_TRUE(wait_until([&] {
        return has_line_starting(read_lines(report), "at #/settings/general");
    })) << read_file(report);

    ASSERT_TRUE(kill_page_process(shell.pid()));
    // Loaded again (the note is shown) on the same page.
    ASSERT_TRUE(wait_until([&] {
        const auto lines = read_lines(report);
        return !lines.empty() && lines.back().ends_with("toasts 1");
    })) << read_file(report);
    EXPECT_TRUE(read_lines(report).back().starts_with("at #/settings/general "))
        << read_file(report);
    shell.terminate();
}

// A page opened from the menu (Ctrl+,) that the user has left again (back to the overview) is not
// where the page comes back after its process ended: the loaded UI went there at once, so nothing
// is left pending for the next load.
TEST(PageProcess, APageOpenedFromTheMenuAndLeftIsNotWhereThePageComesBack) {
    if (std::string why; !web_ui_embedded(why))
        GTEST_SKIP() << why;
    Home home;
    ASSERT_TRUE(store_settings(home, {{"onboarded", true}}));
    const auto report = home.path() / "report.txt";
    auto env_vars = home.environment();
    env_vars["VELMORA_TEST_REPORT"] = report.string();
    env_vars["VELMORA_TEST_PROBE"] = page_probe(
        "const toasts = document.querySelectorAll('.a-toast__text').length;"
        "return `at ${location.hash} toasts ${toasts}`;");
    Process shell(env("VELMORA_WEB_TEST_SHELL"), {}, env_vars,
                  artifact_folder() / "page-left-output.log");
    ASSERT_TRUE(wait_until([&] { return has_line_starting(read_lines(report), "at #/overview"); }))
        << read_file(report);
    ASSERT_TRUE(wait_until([] { return app_windows().size() == 1; }));
    type_keys(app_windows().front(), "ctrl+comma");
    ASSERT_TRUE(wait_until([&] {
        return has_line_starting(read_lines(report), "at #/settings/general");
    })) << read_file(report);
    type_keys(app_windows().front(), "alt+Left");
    ASSERT_TRUE(wait_until([&] {
        const auto lines = read_lines(report);
        return !lines.empty() && lines.back().starts_with("at #/overview");
    })) << read_file(report);

    ASSERT_TRUE(kill_page_process(shell.pid()));
    ASSERT_TRUE(wait_until([&] {
        const auto lines = read_lines(report);
        return !lines.empty() && lines.back().ends_with("toasts 1");
    })) << read_file(report);
    // A moment for a pending page to take the window away, had one been left.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(read_lines(report).back().starts_with("at #/overview ")) << read_file(report);
    shell.terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
