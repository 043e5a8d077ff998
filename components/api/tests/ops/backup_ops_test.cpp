#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../api_fixture.hpp"

namespace velmora::api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class BackupOpsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        clock.set_now_secs(1'800'000'000);
    }
    std::string marker(std::string_view name) {
        return velmora::testing::file_text(dir / "data" / name);
    }
    velmora::testing::ScopedTimeZone tz{"UTC"};
};

TEST_F(BackupOpsTest, ListMakeAndRestoreByFileName) {
    auto none = ok("backups");
    EXPECT_EQ(none["list"], json::array());
    EXPECT_EQ(none["folder"], (dir / "data" / "backups").string());
    EXPECT_GT(none["size"].get<std::int64_t>(), 0);

    auto made = ok("backup.now")["path"].get<std::string>();
    EXPECT_EQ(fs::path(made).filename(), "Velmora 2027-01-15 080000.db");
    auto listed = ok("backups")["list"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["path"], made);
    EXPECT_EQ(listed[0]["at"], 1'800'000'000);

    EXPECT_EQ(
        fails("backup.restore", json{{"path", "/elsewhere/Velmora 1999-01-01 000000.db"}}).code,
        "NOT_FOUND");
    EXPECT_FALSE(fs::exists(dir / "data" / "restore"));
    EXPECT_EQ(fails("backup.restore").code, "VALIDATION_FAILED");

    clock.set_now_secs(1'800'000'060);
    EXPECT_TRUE(ok("backup.restore",
                   json{{"path", "/somewhere/else/" + fs::path(made).filename().string()}})
                    .is_null());
    EXPECT_EQ(marker("restore"), made) << "the backup folder's file of that name";
    auto after = ok("backups")["list"];
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0]["path"].get<std::string>().find(" (before restoring)"), std::string::npos);
}

TEST_F(BackupOpsTest, DeleteLeavesASafetyCopyAndTheMarker) {
    EXPECT_TRUE(ok("data.delete").is_null());
    EXPECT_TRUE(fs::exists(dir / "data" / "delete"));
    auto listed = ok("backups")["list"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0]["path"].get<std::string>().find(" (before deleting everything)"),
              std::string::npos);
    EXPECT_TRUE(ok("backups")["size"].get<std::int64_t>() > 0) << "the open database stays";
}

}  // namespace
}  // namespace velmora::api
