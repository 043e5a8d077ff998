// Entry point of every test program: the tests never touch the real home folder or depend on the
// machine's time zone.
#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>

#include "velmora/testing/crash_points.hpp"
#include "velmora/testing/temp_dir.hpp"

int main(int argc, char** argv) {
    // A crash child runs its operation alone, with the environment its test gave it.
    if (const int child = velmora::testing::run_crash_child_if_asked(argc, argv); child >= 0) {
        return child;
    }
    velmora::testing::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
