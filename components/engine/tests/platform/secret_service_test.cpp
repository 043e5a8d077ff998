#include "velmora/engine/platform/secret_service.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velmora/engine/host/secrets.hpp"
#include "velmora/engine/platform/system_info.hpp"

namespace velmora::engine {
namespace {

// The checks against a real Secret Service. They run inside a private session bus with a
// fresh GNOME Keyring (see the test below that starts them).
TEST(SecretServiceLiveTest, AgainstARealService) {
    if (std::getenv("VELMORA_SECRET_SERVICE_INNER") == nullptr) {
        GTEST_SKIP() << "runs only inside the private session of SecretServiceTest";
    }
    SecretServiceStore store;
    // Reachable at all: the probe answers "no entry" rather than "cannot access".
    auto probe = store.lookup("never-stored");
    ASSERT_FALSE(probe);
    ASSERT_EQ(probe.error(), "No matching entry found in secure storage");
    std::puts("SECRET-SERVICE-READY");

    // load_or_make_secret makes two entries that then stay the same.
    const std::string token = load_or_make_secret(store, "ai-token");
    const std::string device = load_or_make_secret(store, "device");
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(device.size(), 43u);
    EXPECT_EQ(load_or_make_secret(store, "ai-token"), token);
    EXPECT_EQ(store.read_secret("device"), device);

    // Writing again replaces the password of the one item.
    ASSERT_TRUE(store.write_secret("play-proxy", "first"));
    ASSERT_TRUE(store.write_secret("play-proxy", "second"));
    EXPECT_EQ(store.read_secret("play-proxy"), "second");
    EXPECT_EQ(store.count("play-proxy"), 1u);

    store.delete_secret("play-proxy");
    EXPECT_FALSE(store.read_secret("play-proxy"));
    store.delete_secret("play-proxy");  // a missing entry is no error
}

TEST(SecretServiceTest, RealServiceInAPrivateSession) {
    if (std::getenv("VELMORA_SECRET_SERVICE_INNER") != nullptr) {
        GTEST_SKIP() << "this is the inner run";
    }
    auto self = executable_path();
    ASSERT_TRUE(self);
    if (std::system("command -v dbus-run-session >/dev/null 2>&1 && "
                    "command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no dbus-run-session or gnome-keyring-daemon here (scripts/install-deps)";
    }
    // GLib keeps a few type-system allocations for the life of the process; they are not ours.
    const std::string suppressions = std::string(std::getenv("HOME")) + "/lsan-glib.supp";
    if (FILE* supp = std::fopen(suppressions.c_str(), "w")) {
        std::fputs("leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n", supp);
        std::fclose(supp);
    }
    const std::string command =
        "LSAN_OPTIONS=suppressions=" + suppressions +
        " VELMORA_SECRET_SERVICE_INNER=1 XDG_DATA_HOME=\"$HOME/.local/share\" "
        "dbus-run-session -- sh -c 'printf velmora | gnome-keyring-daemon --unlock "
        "--components=secrets >/dev/null 2>&1; exec \"$0\" "
        "--gtest_filter=SecretServiceLiveTest.AgainstARealService' '" +
        self->string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        output += buffer.data();
    }
    const int status = ::pclose(pipe);
    if (output.find("SECRET-SERVICE-READY") == std::string::npos &&
        output.find("[  FAILED  ]") == std::string::npos) {
        GTEST_SKIP() << "no session bus or Secret Service could be started:\n" << output;
    }
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace velmora::engine
