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

}  // namespace
}  // namespace velmora::desktop::suite
