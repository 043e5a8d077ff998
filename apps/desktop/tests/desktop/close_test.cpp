// Closing the main window as the window manager asks it (WM_DELETE_WINDOW): it asks the page
// after onboarding, quits or stays in the tray as the settings say.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "desktop/suite.hpp"
#include "desktop/window_manager.hpp"

namespace velmora::desktop::suite {
namespace {

using ::testing::Contains;

class CloseWindow : public ::testing::Test {
  protected:
    // Settings stored before the start, as an earlier run would have left them.
    void store_settings(const nlohmann::json& settings) {
        ASSERT_TRUE(suite::store_settings(home, settings));
    }
    std::unique_ptr<Process> start_shell() {
        auto env = home.environment();
        env["VELMORA_TEST_REPORT"] = report().string();
        return std::make_unique<Process>(test_shell_path(), std::vector<std::string>{}, env,
                                         artifact_folder() / "test-shell-output.log");
    }
    std::filesystem::path report() const { return home.path() / "report.txt"; }
    bool reported(const std::string& line) {
        return wait_until([&] { return read_file(report()).find(line) != std::string::npos; });
    }

    Home home;
};

TEST_F(CloseWindow, AfterOnboardingTheFirstCloseAsksThePage) {
    store_settings({{"onboarded", true}, {"closeAsked", false}});
    auto shell = start_shell();
    ASSERT_TRUE(reported("done"));
    auto window = app_windows().at(0);
    request_close(window);
    ASSERT_TRUE(reported("event {\"type\":\"ask-close\"}"));
    EXPECT_EQ(app_windows().size(), 1u);
    EXPECT_TRUE(shell->running());
    shell->terminate();
}

TEST_F(CloseWindow, AnsweredAndNotKeptRunningQuits) {
    store_settings({{"onboarded", true}, {"closeAsked", true}, {"keepRunning", false}});
    auto shell = start_shell();
    ASSERT_TRUE(reported("done"));
    request_close(app_windows().at(0));
    EXPECT_EQ(shell->wait_exit(), 0);
}

TEST_F(CloseWindow, KeptRunningClosesToTheTrayAndALaunchReopens) {
    store_settings({{"onboarded", true}, {"closeAsked", true}, {"keepRunning", true}});
    auto shell = start_shell();
    ASSERT_TRUE(reported("done"));
    request_close(app_windows().at(0));
    ASSERT_TRUE(wait_until([] { return app_windows().empty(); }));
    EXPECT_TRUE(shell->running());
    Process again(test_shell_path(), {}, home.environment(),
                  artifact_folder() / "test-shell-output.log");
    EXPECT_EQ(again.wait_exit(), 0);
    EXPECT_TRUE(wait_until([] { return app_windows().size() == 1; }));
    shell->terminate();
}

// The page's process hangs (stopped, as a runaway script or a stuck process leaves it) when the
// user closes the window after onboarding: the page cannot ask, so the window closes to the tray
// as the stopped page's does, and opens again from there.
TEST_F(CloseWindow, AWindowWhosePageHangsStillCloses) {
    store_settings({{"onboarded", true}, {"closeAsked", false}});
    auto shell = start_shell();
    ASSERT_TRUE(reported("done"));
    const pid_t page = page_process(shell->pid());
    ASSERT_GT(page, 0);
    ASSERT_EQ(::kill(page, SIGSTOP), 0);
    struct Continue {
        pid_t page;
        ~Continue() { ::kill(page, SIGCONT); }
    } go_on{page};
    request_close(app_windows().at(0));
    EXPECT_TRUE(wait_until([] { return app_windows().empty(); }, std::chrono::seconds(10)))
        << "the window did not close";
    EXPECT_TRUE(shell->running());
    ::kill(page, SIGCONT);
    Process again(test_shell_path(), {}, home.environment(),
                  artifact_folder() / "test-shell-output.log");
    EXPECT_EQ(again.wait_exit(), 0);
    EXPECT_TRUE(wait_until([] { return app_windows().size() == 1; }));
    shell->terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
