// An update as the user gets it, checked against the suite's own key and installed over the
// running program, which starts again in its place: found and downloaded through the page, or
// found by the updater's own passes and installed on its own once the window is closed.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "desktop/suite.hpp"
#include "desktop/window_manager.hpp"
#include "support/fake_proxy.hpp"
#include "support/fake_store_server.hpp"
#include "support/test_signer.hpp"
#include "velmora/stores/http/hosts.hpp"

namespace velmora::desktop::suite {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

std::size_t count_lines(const std::vector<std::string>& lines, std::string_view part) {
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// The program the user runs (its own file, which the update replaces), the service that offers
// version 0.1.13 of it, and the new version: it notes its arguments when it runs and starts the
// shell again on the test page.
class Update : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto bin = home.path() / "bin";
        std::filesystem::create_directories(bin);
        std::error_code ec;
        std::filesystem::create_hard_link(test_shell_path(), program, ec);
        if (ec)
            std::filesystem::copy_file(test_shell_path(), program);
        // The new version's own passes keep to the shipped pacing.
        new_program = "#!/bin/sh\necho \"$@\" >> '" + started.string() +
                      "'\nexec env -u VELMORA_TEST_UPDATE_EVERY "
                      "VELMORA_TEST_START=velmora://app/index.html '" +
                      test_shell_path() + "' \"$@\"\n";
        const nlohmann::json release = {
            {"version", "0.1.13"},
            {"url", "https://" + std::string(stores::service_host) + "/files/velmora"},
            {"signature",
             signer.sign(new_program, true, "timestamp:1\tfile:velmora\tversion:0.1.13")}};
        service.answer("/v1/update", 200, release.dump(), "application/json");
        service.answer("/files/velmora", 200, new_program, "application/octet-stream");
        const auto ca_file = home.path() / "ca.pem";
        std::ofstream(ca_file) << service.transport().ca_pem;

        environment = home.environment();
        environment["VELMORA_TEST_CA"] = ca_file.string();
        environment["VELMORA_TEST_CONNECT_TO"] = service.transport().connect_to.at(0);
        environment["VELMORA_TEST_SERVICE"] = "https://" + std::string(stores::service_host);
        environment["VELMORA_UPDATE_KEY"] = signer.public_key();
        environment["VELMORA_TEST_REPORT"] = report.string();
    }
    // How many times the test page ran to its end.
    std::size_t pages_run() const {
        return static_cast<std::size_t>(std::ranges::count(read_lines(report), "done"));
    }
    std::size_t update_checks() const {
        return static_cast<std::size_t>(std::ranges::count_if(
            service.requests(), [](const auto& r) { return r.path == "/v1/update"; }));
    }

    Home home;
    testing::TestSigner signer;
    stores::testing::FakeStoreServer service;
    const std::filesystem::path program = home.path() / "bin" / "velmora";
    const std::filesystem::path started = home.path() / "new-version-started";
    const std::filesystem::path report = home.path() / "report.txt";
    std::string new_program;
    std::map<std::string, std::string> environment;
};

TEST_F(Update, InstalledUpdateStartsInPlaceOfTheOldProgram) {
    environment["VELMORA_TEST_START"] = "velmora://app/index.html?steps=ready,update,ready,restart";
    Process shell(program.string(), {}, environment, artifact_folder() / "update-shell-output.log");

    ASSERT_TRUE(wait_until([&] {
        return read_file(report).find("restart asking") != std::string::npos;
    })) << read_file(report);
    EXPECT_THAT(read_lines(report), Contains("update \"0.1.13\""));
    // What the page is told before and after the download, as the web UI's tests read it.
    hold_shell_answer("update_ready_none", reported_json(read_lines(report), "ready ", 0));
    hold_shell_answer("update_ready", reported_json(read_lines(report), "ready ", 1));
    // The new program runs in the same process, and its window comes back with its page.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(started); }))
        << "the restart did not start the installed program";
    EXPECT_EQ(read_file(program), new_program);
    ASSERT_TRUE(wait_until([&] { return pages_run() == 2; }));
    EXPECT_TRUE(shell.running());
    EXPECT_TRUE(wait_until([] { return app_windows().size() == 1; }));
    screenshot_when_drawn("update-restarted");

    const auto log = home.log_lines();
    EXPECT_EQ(count_lines(log, "version 0.1.13 is ready"), 1u);
    EXPECT_EQ(count_lines(log, "Velmora 0.1.12 starts"), 2u);
    EXPECT_EQ(count_lines(log, "update 0.1.13:"), 0u);  // no failed install
    shell.terminate();
}

TEST_F(Update, ARestartAskedForInTheWindowOfAQuietStartComesBackWithTheWindow) {
    // A login start ("--quiet") whose window the user then opened: a restart asked for there (an
    // update, a rescue, a start tried again) shows the window again.
    environment["VELMORA_TEST_START"] = "velmora://app/index.html?steps=ready,update,ready,restart";
    Process shell(program.string(), {"--quiet"}, environment,
                  artifact_folder() / "quiet-start-restart-output.log");
    ASSERT_TRUE(
        wait_until([&] { return count_lines(home.log_lines(), "Velmora 0.1.12 starts") == 1; }));
    ASSERT_EQ(Process(program.string(), {}, environment,
                      artifact_folder() / "quiet-start-restart-second-output.log")
                  .wait_exit()
                  .value_or(-1),
              0);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(started); }))
        << "the restart did not start the installed program";
    EXPECT_EQ(read_lines(started), std::vector<std::string>{""});
    EXPECT_TRUE(wait_until([&] { return pages_run() == 2; })) << "the window did not come back";
    EXPECT_TRUE(wait_until([] { return app_windows().size() == 1; }));
    shell.terminate();
}

TEST_F(Update, ADownloadedUpdateIsInstalledOnItsOwnOnceTheWindowIsClosed) {
    ASSERT_TRUE(
        store_settings(home, {{"onboarded", true}, {"closeAsked", true}, {"keepRunning", true}}));
    environment["VELMORA_TEST_START"] = "velmora://app/index.html";
    environment["VELMORA_TEST_UPDATE_EVERY"] = "1";
    Process shell(program.string(), {}, environment,
                  artifact_folder() / "quiet-update-shell-output.log");
    ASSERT_TRUE(wait_until([&] { return pages_run() == 1; }));
    ASSERT_TRUE(wait_until([&] {
        return count_lines(home.log_lines(), "version 0.1.13 is ready") == 1;
    })) << "the updater's pass did not download the update";

    // While the window is open, passes come and go and the program stays as it is.
    const std::size_t checks = update_checks();
    ASSERT_TRUE(wait_until([&] { return update_checks() >= checks + 2; }));
    EXPECT_EQ(read_file(program), read_file(test_shell_path()));
    EXPECT_FALSE(std::filesystem::exists(home.data() / "open-quietly"));
    EXPECT_FALSE(std::filesystem::exists(started));
    ASSERT_EQ(app_windows().size(), 1u);

    // The window closed (the app stays in the tray), no check run going on: the next pass
    // installs the update and starts it in place of the old program.
    request_close(app_windows().at(0));
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(started); }))
        << "the update was not installed on its own";
    EXPECT_EQ(read_file(program), new_program);
    ASSERT_TRUE(
        wait_until([&] { return count_lines(home.log_lines(), "Velmora 0.1.12 starts") == 2; }));
    // The new program starts quietly: in the tray, with no window, and the marker is gone.
    ASSERT_TRUE(wait_until([] {
        return tray_property("IconName").find("velmora-tray-symbolic") != std::string::npos;
    })) << "the restarted program has no tray icon";
    EXPECT_TRUE(shell.running());
    EXPECT_FALSE(std::filesystem::exists(home.data() / "open-quietly"));
    EXPECT_FALSE(wait_until([] { return !app_windows().empty(); }, std::chrono::seconds(3)))
        << "the restarted program opened its window";
    EXPECT_EQ(pages_run(), 1u);
    EXPECT_EQ(count_lines(home.log_lines(), "update 0.1.13:"), 0u);  // no failed install
    shell.terminate();
}

// The updater's pass is joined as the app quits: a pass whose request hangs (the service takes
// the connection and never answers) ends at once, and so does the app.
TEST(UpdatePasses, AQuitWhileAPassWaitsForTheServiceEndsAtOnce) {
    Home home;
    ASSERT_TRUE(
        store_settings(home, {{"onboarded", true}, {"closeAsked", true}, {"keepRunning", true}}));
    stores::testing::FakeStoreServer unused;  // its authority, which the request never reaches
    stores::testing::FakeProxy silent(unused.port(), stores::testing::FakeProxy::Mode::silent);
    const auto ca_file = home.path() / "ca.pem";
    std::ofstream(ca_file) << unused.transport().ca_pem;
    const auto report = home.path() / "report.txt";
    auto environment = home.environment();
    environment["VELMORA_TEST_CA"] = ca_file.string();
    environment["VELMORA_TEST_CONNECT_TO"] = "::127.0.0.1:" + std::to_string(silent.port());
    environment["VELMORA_TEST_SERVICE"] = "https://" + std::string(stores::service_host);
    environment["VELMORA_TEST_UPDATE_EVERY"] = "1";
    environment["VELMORA_TEST_REPORT"] = report.string();
    Process shell(test_shell_path(), {}, environment,
                  artifact_folder() / "update-passes-output.log");
    ASSERT_TRUE(wait_until([&] { return has_line_starting(read_lines(report), "done"); }));
    // The first pass (a second after the start) has begun its request, which waits.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(app_windows().size(), 1u);
    const auto asked = std::chrono::steady_clock::now();
    type_keys(app_windows().front(), "ctrl+q");
    EXPECT_EQ(shell.wait_exit(std::chrono::seconds(20)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(8))
        << "the quit waited for the updater's request";
    // The pass was waiting, and it ended before the app did: its request was stopped.
    EXPECT_EQ(count_lines(home.log_lines(), "update: the request was stopped"), 1u);
}

}  // namespace
}  // namespace velmora::desktop::suite
