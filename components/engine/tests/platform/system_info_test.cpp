/*
 * Checks what the engine learns about its computer: the system version, the data folder, whether
 * it runs on battery, and the name of a day's log file. The version and battery readers take a
 * path, so their tests build small files in a temporary folder and do not depend on the real
 * machine. The data folder follows the environment instead, so its test changes XDG_DATA_HOME and
 * leaves it unset.
 */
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
    // Quotes around the value are optional. ".3.1-beta." loses its letters, its hyphen and its
    // outer dots, which leaves 3.1. Text without VERSION_ID gives an empty string, as a missing
    // file does.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NAME=\"Debian\"\nVERSION_ID=\"12\"\n", "12"},
        {"VERSION_ID=22.04\n", "22.04"},
        {"VERSION_ID=\".3.1-beta.\"\n", "3.1"},
        {"NAME=x\n", ""},
    };
    for (const auto& [text, version] : cases) {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before os_version reads it.
        std::ofstream(dir / "os-release", std::ios::trunc) << text;
        EXPECT_EQ(os_version(dir / "os-release"), version) << text;
    }
    EXPECT_EQ(os_version(dir / "missing"), "");
}

TEST(DataFolderTest, FollowsXdgDataHome) {
    // Copied at once, because later changes to the environment may invalidate the pointer from
    // getenv. HOME has to be set, since a string cannot be built from null.
    const std::string home = std::getenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(data_folder(), fs::path(home) / ".local/share/app.velmora.app");
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    // A relative value is ignored, as the XDG rules ask, and the default under HOME applies.
    EXPECT_EQ(data_folder(), fs::path(home) / ".local/share/app.velmora.app");
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(data_folder(), fs::path("/data/app.velmora.app"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(executable_path().has_value());
    EXPECT_TRUE(executable_path()->is_absolute());
}

TEST(BatteryTest, ReadsThePowerSupplies) {
    velmora::testing::TempDir dir;
    // Writing a supply again replaces its value, and supplies from earlier steps stay, so each
    // check below sees all that was set up before it.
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
    // The battery still says Discharging here; mains power that is online outweighs it.
    EXPECT_FALSE(SysfsBattery(dir.path()).on_battery());
    supply("AC", "Mains", "online", "0");
    supply("BAT0", "Battery", "status", "Charging");
    // Mains being offline is not enough: a battery of the computer has to be discharging as well.
    EXPECT_FALSE(SysfsBattery(dir.path()).on_battery());
}

TEST(BatteryTest, CountsOnlyTheComputersOwnSupplies) {
    // Each case: the supplies as (folder, type, scope or empty, status or online), and the answer.
    struct Supply {
        std::string name, type, scope, state;
    };
    struct Case {
        std::vector<Supply> supplies;
        bool on_battery;
    };
    // Linux marks the battery of an attached device with the scope "Device". A battery with scope
    // "System", or with no scope file, counts as the computer's own.
    const Supply mouse{"hidpp_battery_0", "Battery", "Device", "Discharging"};
    const Supply mains_off{"AC", "Mains", "", "0"};
    const Supply mains_on{"AC", "Mains", "", "1"};
    const Supply laptop{"BAT0", "Battery", "", "Discharging"};
    const Supply laptop_system{"BAT1", "Battery", "System", "Discharging"};
    const std::vector<Case> cases = {
        {{mouse}, false},                    // a desktop with a wireless mouse
        {{mouse, mains_off}, false},         // ... whose mains entry says nothing
        {{mouse, mains_on}, false},          // ... plugged in
        {{mouse, laptop}, true},             // a laptop unplugged, with a wireless mouse
        {{mouse, laptop_system}, true},      // ... whose battery names its scope
        {{mouse, laptop, mains_on}, false},  // ... plugged in
    };
    for (const auto& c : cases) {
        velmora::testing::TempDir dir;
        std::string names;
        for (const auto& s : c.supplies) {
            fs::create_directories(dir / s.name);
            std::ofstream(dir / s.name / "type") << s.type << "\n";
            // An empty scope writes no file at all, which is a different case from an empty file.
            if (!s.scope.empty())
                std::ofstream(dir / s.name / "scope") << s.scope << "\n";
            std::ofstream(dir / s.name / (s.type == "Battery" ? "status" : "online"))
                << s.state << "\n";
            names += s.name + ":" + s.state + " ";
        }
        EXPECT_EQ(SysfsBattery(dir.path()).on_battery(), c.on_battery) << names;
    }
}

TEST(LoggingTest, OneFilePerUtcDay) {
    // The time is 06:15:02 UTC on 4 March 2025. In a zone seven hours behind UTC it is still 3
    // March, so a name built from local time would differ there.
    EXPECT_EQ(log_file_for_day("/logs", 1'741'068'902), fs::path("/logs/velmora.2025-03-04.log"));
}

}  // namespace
}  // namespace velmora::engine
