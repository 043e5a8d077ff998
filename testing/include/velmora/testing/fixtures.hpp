#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmora::testing {

// The folder of recorded store answers: VELMORA_FIXTURES (the build sets it for every test to the
// shared folder beside the checkout), else ../shared/fixtures.
std::filesystem::path fixtures_dir();

// Whether that folder exists. A clone on its own has no shared folder beside it.
bool fixtures_present();

// The message of a test skipped for want of the folder; it names the folder.
std::string fixtures_missing();

// The whole content of a file, read as bytes; fails the calling test when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace velmora::testing

// Skips the calling test when the recorded store answers are absent (CI, which has them, runs it).
#define VELMORA_SKIP_WITHOUT_FIXTURES()                             \
    do {                                                            \
        if (!::velmora::testing::fixtures_present()) {              \
            GTEST_SKIP() << ::velmora::testing::fixtures_missing(); \
        }                                                           \
    } while (false)
