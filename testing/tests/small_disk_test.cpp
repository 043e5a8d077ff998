/*
 * Checks that a full disk refuses data, that freeing the filler returns the space, and that a
 * read-only remount blocks new files but keeps old ones.
 */
#include "velmora/testing/small_disk.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace velmora::testing {
namespace {

TEST(SmallDiskTest, FillsUpAndGivesTheSpaceBack) {
    SmallDisk disk(256 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    EXPECT_LE(disk.free_bytes(), 256u * 1024);
    disk.fill();
    EXPECT_EQ(disk.free_bytes(), 0u);
    {
        std::ofstream out(disk / "note", std::ios::binary);
        out << std::string(8192, 'x');
        // Pushes out buffered bytes, so the failed write shows in the stream's state.
        out.flush();
        EXPECT_FALSE(out);
    }
    disk.free_filler();
    EXPECT_GT(disk.free_bytes(), 200u * 1024);
}

TEST(SmallDiskTest, MadeReadOnlyItTakesNoWrite) {
    SmallDisk disk(64 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    // The temporary stream closes at once; a file open for writing would make the read-only
    // remount fail.
    std::ofstream(disk / "before") << "kept";
    ASSERT_TRUE(disk.make_read_only());
    std::ofstream out(disk / "after");
    EXPECT_FALSE(out);
    EXPECT_TRUE(std::filesystem::exists(disk / "before"));
}

}  // namespace
}  // namespace velmora::testing
