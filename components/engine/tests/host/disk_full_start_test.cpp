// A start on a disk with no byte free: SQLite says only "disk I/O error" (it cannot grow the
// log's shared-memory file), and the start answers that the disk is full, which is what the
// start screen then shows.
#include <gtest/gtest.h>

#include <fstream>

#include "support/engine_fixture.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/testing/small_disk.hpp"

namespace velmora::engine {
namespace {

using testing::EngineFixture;
using velmora::testing::SmallDisk;

class DiskFullStartTest : public EngineFixture {
  protected:
    ApiResult<std::shared_ptr<Engine>> open_at(const std::filesystem::path& data) {
        return open_engine(data, nullptr, nullptr, nullptr, environment());
    }
};

TEST_F(DiskFullStartTest, AStartWithNoByteFreeAnswersDiskFullAndTheNextOneWorks) {
    SmallDisk disk(2 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    const auto data = disk / "data";
    {
        auto first = open_at(data);
        ASSERT_TRUE(first) << api_error_text(first.error());
    }
    // With no connection open: the log there but not its shared-memory index, which SQLite
    // makes again from the log, so the next connection has to make that file anew.
    std::filesystem::remove(data / "velmora.db-shm");
    std::ofstream(data / "velmora.db-wal", std::ios::app);
    disk.fill();
    ASSERT_EQ(disk.free_bytes(), 0u);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        auto full = open_at(data);
        ASSERT_FALSE(full);
        EXPECT_EQ(full.error().code, api_code::disk_full)
            << api_error_text(full.error()) << " " << full.error().detail.value_or("");
        EXPECT_EQ(full.error().message, "The disk is full. Free some space and try again.");
        EXPECT_FALSE(full.error().detail);
    }
    disk.free_filler();
    auto again = open_at(data);
    ASSERT_TRUE(again) << api_error_text(again.error());
    EXPECT_TRUE(engine_status(**again));
}

}  // namespace
}  // namespace velmora::engine
