// The shell's whole-file writes: the tray icon, the window's state and the login item.
#include "shell/whole_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "velmora/testing/temp_dir.hpp"

namespace velmora::desktop {
namespace {

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WholeFile, MakesTheFolderAndReplacesTheOldFileLeavingNothingBeside) {
    velmora::testing::TempDir dir;
    const auto file = dir / "a" / "b" / "icon.png";
    const std::string bytes("\x89PNG\0\r\n", 7);
    EXPECT_EQ(write_whole_file(file, bytes), std::nullopt);
    EXPECT_EQ(read(file), bytes);
    EXPECT_EQ(write_whole_file(file, "second"), std::nullopt);
    EXPECT_EQ(read(file), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(WholeFile, SaysWhyWhenTheFileCannotBeMade) {
    velmora::testing::TempDir dir;
    std::ofstream(dir / "plain") << "a file, not a folder";
    // The folder cannot be made where a file is.
    EXPECT_NE(write_whole_file(dir / "plain" / "entry.desktop", "x"), std::nullopt);
    // The bytes cannot be written where a folder of the temporary's name is.
    std::filesystem::create_directories(dir / "entry.desktop.new");
    EXPECT_EQ(write_whole_file(dir / "entry.desktop", "x", "the entry could not be written"),
              "the entry could not be written");
    EXPECT_FALSE(std::filesystem::exists(dir / "entry.desktop"));
}

}  // namespace
}  // namespace velmora::desktop
