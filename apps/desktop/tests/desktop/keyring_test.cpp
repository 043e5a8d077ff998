// The first start on a desktop whose Secret Service cannot be used yet (a fresh user, a window
// manager without a login keyring): a service that never answers (its prompt for a new keyring's
// password waiting for the user) or refuses every call. The window still comes up within a few
// seconds, with the secrets simply not kept.
#include <gmock/gmock.h>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

TEST(Keyring, AStartWithoutAUsableKeyringStillOpensTheWindow) {
    for (const std::string mode : {"silent", "refusing"}) {
        SCOPED_TRACE(mode);
        Home home;
        const auto service_log = home.path() / "secret-service.log";
        Process service(env("VELMORA_FAKE_SECRET_SERVICE"), {mode}, {}, service_log);
        ASSERT_TRUE(wait_until([&] { return read_file(service_log).find("ready") == 0; },
                               std::chrono::seconds(10)))
            << read_file(service_log);

        ASSERT_TRUE(wait_until([] { return app_windows().empty(); }));
        const auto started = std::chrono::steady_clock::now();
        Process app(app_path(), {}, home.environment(), artifact_folder() / "keyring-output.log");
        ASSERT_TRUE(wait_until([] { return app_windows().size() == 1; }, std::chrono::seconds(15)))
            << "no window within 15 s";
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_LT(waited, std::chrono::seconds(15));
        // The secrets the start makes are used, not kept.
        std::size_t unkept = 0;
        for (const auto& line : home.log_lines())
            unkept += line.find("keychain: ") != std::string::npos;
        EXPECT_GE(unkept, 1u);
        type_keys(app_windows().front(), "ctrl+q");
        EXPECT_EQ(app.wait_exit(), 0);
        service.terminate();
    }
}

// A desktop whose keyring must first be made: the first store puts up the keyring's prompt for
// the new keyring's password, which the user answers ten seconds later. The window does not wait
// for it; the AI connection waits for its secret; once the prompt is answered the secrets are in
// the keyring, and the next start reads the same ones without asking.
TEST(Keyring, APromptAnsweredLaterKeepsTheSecrets) {
    Home home;
    const auto service_log = home.path() / "secret-service.log";
    Process service(env("VELMORA_FAKE_SECRET_SERVICE"), {"prompting", "10"}, {}, service_log);
    ASSERT_TRUE(wait_until([&] { return read_file(service_log).find("ready") == 0; },
                           std::chrono::seconds(10)))
        << read_file(service_log);
    auto said = [&](const std::string& line) {
        return read_file(service_log).find("\n" + line + "\n") != std::string::npos;
    };
    auto count = [&](const std::string& line) {
        std::size_t n = 0;
        for (const auto& l : read_lines(service_log))
            n += l == line;
        return n;
    };
    const auto address = home.data() / "mcp-address";

    ASSERT_TRUE(wait_until([] { return app_windows().empty(); }));
    Process app(app_path(), {}, home.environment(), artifact_folder() / "keyring-output.log");
    ASSERT_TRUE(wait_until([&] { return said("prompt shown"); }, std::chrono::seconds(15)))
        << read_file(service_log);
    // The window comes while the prompt still waits for the user.
    EXPECT_TRUE(wait_until([] { return app_windows().size() == 1; }, std::chrono::seconds(8)));
    EXPECT_FALSE(said("prompt answered")) << "the window waited for the prompt";
    // No AI client is given a secret that the keyring's answer would replace.
    EXPECT_FALSE(std::filesystem::exists(address));

    ASSERT_TRUE(wait_until([&] { return said("prompt answered"); }, std::chrono::seconds(30)));
    EXPECT_TRUE(wait_until([&] { return said("stored ai-token") && said("stored device"); },
                           std::chrono::seconds(10)))
        << read_file(service_log);
    EXPECT_TRUE(
        wait_until([&] { return std::filesystem::exists(address); }, std::chrono::seconds(20)))
        << "the AI connection did not start once the secrets were in";
    std::size_t unkept = 0;
    for (const auto& line : home.log_lines())
        unkept += line.find("keychain: Couldn't") != std::string::npos;
    EXPECT_EQ(unkept, 0u);
    ASSERT_FALSE(app_windows().empty());
    type_keys(app_windows().front(), "ctrl+q");
    ASSERT_EQ(app.wait_exit(), 0);

    // The next start reads what the keyring keeps: no prompt, nothing new stored.
    ASSERT_TRUE(wait_until([] { return app_windows().empty(); }));
    Process again(app_path(), {}, home.environment(), artifact_folder() / "keyring-output.log");
    ASSERT_TRUE(wait_until([] { return app_windows().size() == 1; }, std::chrono::seconds(15)));
    EXPECT_TRUE(wait_until([&] { return count("read ai-token") >= 1 && count("read device") >= 1; },
                           std::chrono::seconds(10)))
        << read_file(service_log);
    EXPECT_EQ(count("prompt shown"), 1u) << read_file(service_log);
    EXPECT_EQ(count("stored ai-token"), 1u) << read_file(service_log);
    EXPECT_EQ(count("stored device"), 1u) << read_file(service_log);
    type_keys(app_windows().front(), "ctrl+q");
    EXPECT_EQ(again.wait_exit(), 0);
    service.terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
