#include "velmora/engine/platform/system_info.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

TEST(OsVersionTest, DigitsAndDotsOfVersionId) {
    velmora::testing::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NAME=\"Debian\"\nVERSION_ID=\"12\"\n", "12"},
        {"VERSION_ID=22.04\n", "22.04"},
        {"VERSION_ID=\".3.1-beta.\"\n", "3.1"},
        {"NAME=x\n", ""},
    };
    for (const auto& [text, version] : cases) {
        std::ofstream(dir / "os-release", std::ios::trunc) << text;
        EXPECT_EQ(os_version(dir / "os-release"), version) << text;
    }
    EXPECT_EQ(os_version(dir / "missing"), "");
}

TEST(DataFolderTest, FollowsXdgDataHome) {
    const std::string home = std::getenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(data_folder(), fs::path(home) / ".local/share/app.velmora.app");
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    EXPECT_EQ(data_folder(), fs::path(home) / ".local/share/app.velmora.app");
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(data_folder(), fs::path("/data/app.velmora.app"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(executable_path().has_value());
    EXPECT_TRUE(executable_path()->is_absolute());
}

TEST(BatteryTest, ReadsThePowerSupplies) {
    velmora::testing::TempDir dir;
    auto supply = [&](const std::string& name, const std::string& type, const std::string& key,
                      const std::string& value) {
        fs::create_directories(dir / name);
        std::ofstream(dir / name / "type") << type << "\n";
        std::ofstream(dir / name / key) << value << "\n";
    };
    EXPECT_FALSE(SysfsBattery(dir / "none").on_battery());
    supply("BAT0", "Battery", "status", "Discharging");
    EXPECT_TRUE(SysfsBattery(dir.path()).on_battery());
    supply("AC", "Mains", "online", "1");
    EXPECT_FALSE(SysfsBattery(dir.path()).on_battery());
    supply("AC", "Mains", "online", "0");
    supply("BAT0", "Battery", "status", "Charging");
    EXPECT_FALSE(SysfsBattery(dir.path()).on_battery());
}

TEST(LoggingTest, OneFilePerUtcDay) {
    EXPECT_EQ(log_file_for_day("/logs", 1'741'068'902), fs::path("/logs/velmora.2025-03-04.log"));
}

}  // namespace
}  // namespace velmora::engine
