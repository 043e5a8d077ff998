// The generator of the embedded UI table, run as the build runs it: which folder it embeds, what
// its depfile tells the build to watch, and that an unchanged UI leaves the table untouched.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "velmora/testing/temp_dir.hpp"

namespace velmora::desktop {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

class EmbedUi : public ::testing::Test {
  protected:
    EmbedUi() {
        std::filesystem::create_directories(fallback);
        std::ofstream(fallback / "index.html") << "<html><head></head><body>fallback</body></html>";
        std::filesystem::create_directories(web);
    }
    // Runs the generator with the web build first and the fallback page second.
    int run() {
        std::string command = std::string(VELMORA_EMBED_UI_TOOL) + " --depfile '" +
                              depfile.string() + "' --source-file '" + source.string() + "' '" +
                              table.string() + "' '" + (web / "dist").string() + "' '" +
                              fallback.string() + "'";
        return std::system(command.c_str());
    }
    void build_web() {
        std::filesystem::create_directories(web / "dist" / "assets");
        std::ofstream(web / "dist" / "index.html") << "<html><head></head><body>web</body></html>";
        std::ofstream(web / "dist" / "assets" / "app.js") << "console.log(1)";
    }

    velmora::testing::TempDir dir;
    std::filesystem::path web = dir / "web";
    std::filesystem::path fallback = dir / "fallback";
    std::filesystem::path table = dir / "out" / "table.cpp";
    std::filesystem::path depfile = dir / "out" / "table.cpp.d";
    std::filesystem::path source = dir / "out" / "table.source";
};

TEST_F(EmbedUi, FallbackUntilTheWebUiIsBuiltThenTheWebUi) {
    std::filesystem::create_directories(table.parent_path());
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(read(source), fallback.string() + "\n");
    EXPECT_THAT(read(table), HasSubstr("\"/index.html\", \"text/html; charset=utf-8\""));
    // The build must look again once the web folder gets its build output.
    std::string deps = read(depfile);
    EXPECT_THAT(deps, HasSubstr(table.string() + ":"));
    EXPECT_THAT(deps, HasSubstr(" " + web.string() + " "));
    EXPECT_THAT(deps, HasSubstr((fallback / "index.html").string()));

    build_web();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(read(source), (web / "dist").string() + "\n");
    EXPECT_THAT(read(table), HasSubstr("\"/assets/app.js\""));
    deps = read(depfile);
    EXPECT_THAT(deps, HasSubstr((web / "dist" / "assets").string() + " "));
    EXPECT_THAT(deps, HasSubstr((web / "dist" / "assets" / "app.js").string()));
    EXPECT_THAT(deps, Not(HasSubstr(fallback.string())));

    // Removing the build output goes back to the fallback page.
    std::filesystem::remove_all(web / "dist");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(read(source), fallback.string() + "\n");
    EXPECT_THAT(read(table), Not(HasSubstr("\"/assets/app.js\"")));
}

TEST_F(EmbedUi, AnUnchangedUiLeavesTheTableAloneAndAChangedFileIsEmbeddedAgain) {
    std::filesystem::create_directories(table.parent_path());
    build_web();
    ASSERT_EQ(run(), 0);
    const std::string first = read(table);
    // An old time on the table shows whether it was written again.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(table, old);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(std::filesystem::last_write_time(table), old);

    std::ofstream(web / "dist" / "assets" / "app.js") << "console.log(2)";
    ASSERT_EQ(run(), 0);
    EXPECT_NE(std::filesystem::last_write_time(table), old);
    EXPECT_NE(read(table), first);
}

TEST_F(EmbedUi, NoFolderToEmbedFails) {
    std::filesystem::remove_all(fallback);
    EXPECT_NE(run(), 0);
}

}  // namespace
}  // namespace velmora::desktop
