// An update as the user gets it: found and downloaded through the page, checked against the
// suite's own key, installed over the running program and started in its place.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "desktop/suite.hpp"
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

TEST(Update, InstalledUpdateStartsInPlaceOfTheOldProgram) {
    Home home;
    testing::TestSigner signer;
    // The program the user runs: its own file, which the update replaces.
    auto bin = home.path() / "bin";
    std::filesystem::create_directories(bin);
    const auto program = bin / "velmora";
    std::error_code ec;
    std::filesystem::create_hard_link(test_shell_path(), program, ec);
    if (ec)
        std::filesystem::copy_file(test_shell_path(), program);
    // The new version: it notes that it ran and starts the shell again (without the steps).
    const auto started = home.path() / "new-version-started";
    const std::string new_program = "#!/bin/sh\necho \"$@\" >> '" + started.string() +
                                    "'\nVELMORA_TEST_START=velmora://app/index.html exec '" +
                                    test_shell_path() + "' \"$@\"\n";

    stores::testing::FakeStoreServer service;
    const nlohmann::json release = {
        {"version", "0.1.13"},
        {"url", "https://" + std::string(stores::service_host) + "/files/velmora"},
        {"signature", signer.sign(new_program, true, "timestamp:1\tfile:velmora\tversion:0.1.13")}};
    service.answer("/v1/update", 200, release.dump(), "application/json");
    service.answer("/files/velmora", 200, new_program, "application/octet-stream");
    auto ca_file = home.path() / "ca.pem";
    std::ofstream(ca_file) << service.transport().ca_pem;

    auto report = home.path() / "report.txt";
    auto env = home.environment();
    env["VELMORA_TEST_CA"] = ca_file.string();
    env["VELMORA_TEST_CONNECT_TO"] = service.transport().connect_to.at(0);
    env["VELMORA_TEST_SERVICE"] = "https://" + std::string(stores::service_host);
    env["VELMORA_UPDATE_KEY"] = signer.public_key();
    env["VELMORA_TEST_REPORT"] = report.string();
    env["VELMORA_TEST_START"] = "velmora://app/index.html?steps=update,restart";
    Process shell(program.string(), {}, env, artifact_folder() / "update-shell-output.log");

    ASSERT_TRUE(wait_until([&] {
        return read_file(report).find("restart asking") != std::string::npos;
    })) << read_file(report);
    EXPECT_THAT(read_lines(report), Contains("update \"0.1.13\""));
    // The new program runs in the same process, and its window comes back with its page.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(started); }))
        << "the restart did not start the installed program";
    EXPECT_EQ(read_file(program), new_program);
    ASSERT_TRUE(wait_until([&] { return count_lines(read_lines(report), "done") == 2; }));
    EXPECT_TRUE(shell.running());
    EXPECT_TRUE(wait_until([] { return app_windows().size() == 1; }));
    screenshot_when_drawn("update-restarted");

    const auto log = home.log_lines();
    EXPECT_EQ(count_lines(log, "version 0.1.13 is ready"), 1u);
    EXPECT_EQ(count_lines(log, "Velmora 0.1.12 starts"), 2u);
    EXPECT_EQ(count_lines(log, "update 0.1.13:"), 0u);  // no failed install
    shell.terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
