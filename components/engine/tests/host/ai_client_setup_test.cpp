/*
 * Checks what setting up an AI client writes to that client's settings file, what it keeps as a
 * backup, and which files it refuses to change. The fixture points HOME and XDG_CONFIG_HOME at a
 * temp folder; a test prepares the file there, calls setup, and compares both the answer and what
 * is on disk. Refusals are checked for side effects too: the content stays the same and no backup
 * appears. The environment belongs to the whole process, so these tests cannot share it with
 * others running in parallel threads.
 */
#include "velmora/engine/host/ai_client_setup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "velmora/testing/folder_names.hpp"
#include "velmora/testing/small_disk.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

using velmora::testing::file_text;
using velmora::testing::mode_of;
using velmora::testing::names_in;

// Expected when the content is not valid JSON text, such as a byte that is not UTF-8 or a NUL with
// more text after it.
constexpr const char* kMistake =
    "Its settings file has a mistake in it, so it was left as it is. Use \u201cAnother app\u201d "
    "instead.";
// Expected when the JSON is well formed but nested too deep to be taken in.
constexpr const char* kDifferent =
    "Its settings file looks different than expected, so it was left as it is.";

class AiClientSetupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string, because the setenv that follows may invalidate the pointer getenv
        // returned.
        previous_home = std::getenv("HOME");
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("HOME", previous_home.c_str(), 1);
    }
    std::string previous_home;

    fs::path cursor_file() { return home / ".cursor" / "mcp.json"; }
    ApiResult<nlohmann::json> setup(std::string_view client = "cursor") {
        return setup_ai_client(client, "/opt/velmora/velmora");
    }

    velmora::testing::TempDir home;
};

TEST_F(AiClientSetupTest, UnknownClientsAndMissingApps) {
    // Client names match exactly: "Claude-Desktop" differs from the known "claude-desktop" in case
    // alone and is still unknown.
    for (const char* client : {"Claude-Desktop", "other", ""}) {
        auto got = setup(client);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), validation_error("This app is set up with a command."));
    }
    auto missing = setup("claude-desktop");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "This app is not on this computer, or it was never opened.");
    EXPECT_FALSE(missing.error().detail);
}

TEST_F(AiClientSetupTest, ANewFileHoldsOnlyTheEntry) {
    // This folder, even empty, is what counts as the app being there. Without it the same call
    // gets the "not on this computer" answer of the test above.
    fs::create_directories(home / "config" / "Claude");
    auto got = setup("claude-desktop");
    ASSERT_TRUE(got) << got.error().message;
    const fs::path file = home / "config" / "Claude" / "claude_desktop_config.json";
    EXPECT_EQ((*got)["file"], file.string());
    EXPECT_TRUE((*got)["backup"].is_null());
    EXPECT_EQ(file_text(file),
              "{\n  \"mcpServers\": {\n    \"velmora\": {\n      \"args\": [\n        \"--mcp\"\n"
              "      ],\n      \"command\": \"/opt/velmora/velmora\"\n    }\n  }\n}");
    // A new file gets 0600 less the bits of the process umask: 022 leaves 0600, while 0277 would
    // leave 0400. The umask can be read only by setting it, so the lambda sets 0 and puts the old
    // value back at once.
    EXPECT_EQ(
        mode_of(file), 0600 & ~[] {
            mode_t m = ::umask(0);
            ::umask(m);
            return m;
        }());
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"claude_desktop_config.json"});
}

TEST_F(AiClientSetupTest, OtherServersStayAndTheFirstBackupIsKept) {
    fs::create_directories(cursor_file().parent_path());
    // Compact and with "z" first, unlike the sorted, indented text a set-up writes, so a backup
    // that was parsed and written again would not compare equal.
    const std::string original =
        R"({"z":1,"mcpServers":{"other":{"command":"x"},"velmora":{"command":"old"}}})";
    std::ofstream(cursor_file()) << original;
    ::chmod(cursor_file().c_str(), 0600);
    auto got = setup();
    ASSERT_TRUE(got);
    const fs::path backup = home / ".cursor" / "mcp.before-velmora.json";
    EXPECT_EQ((*got)["backup"], backup.string());
    EXPECT_EQ(file_text(backup), original);
    EXPECT_EQ(mode_of(backup), 0600u);
    EXPECT_EQ(mode_of(cursor_file()), 0600u);
    const auto doc = nlohmann::json::parse(file_text(cursor_file()));
    EXPECT_EQ(doc["mcpServers"]["other"]["command"], "x");
    EXPECT_EQ(doc["mcpServers"]["velmora"]["command"], "/opt/velmora/velmora");
    EXPECT_EQ(doc["z"], 1);
    // A second set-up keeps the user's original as the backup.
    ASSERT_TRUE(setup());
    // The settings file already holds the new command by now, so a backup taken afresh would
    // differ from the original.
    EXPECT_EQ(file_text(backup), original);
}

TEST_F(AiClientSetupTest, FilesThatDoNotFitAreLeftAlone) {
    fs::create_directories(cursor_file().parent_path());
    struct Case {
        const char* content;
        const char* message;
    };
    const std::vector<Case> cases = {
        {R"({"mcpServers":[]})",
         "Its settings file looks different than expected, so it was left as it is."},
        {R"([1,2])", "Its settings file looks different than expected, so it was left as it is."},
        {R"({"a":1,})",
         "Its settings file has a mistake in it, so it was left as it is. Use \u201cAnother "
         "app\u201d "
         "instead."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        std::ofstream(cursor_file(), std::ios::trunc) << c.content;
        auto got = setup();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), validation_error(c.message));
        EXPECT_EQ(file_text(cursor_file()), c.content);
        EXPECT_FALSE(fs::exists(home / ".cursor" / "mcp.before-velmora.json"));
    }
    // White space alone is not valid JSON, yet it counts as a file with no settings: the set-up
    // succeeds and there is nothing to back up.
    std::ofstream(cursor_file(), std::ios::trunc) << "  \n\n ";
    auto blank = setup();
    ASSERT_TRUE(blank);
    EXPECT_TRUE((*blank)["backup"].is_null());
}

TEST_F(AiClientSetupTest, ALinkedFileIsReplacedAtItsTarget) {
    fs::create_directories(home / "real");
    fs::create_directories(cursor_file().parent_path());
    std::ofstream(home / "real" / "mcp.json") << "{}";
    fs::create_symlink(home / "real" / "mcp.json", cursor_file());
    auto got = setup();
    ASSERT_TRUE(got);
    // The answer names the link, but the new text and the backup go to the target's folder.
    // Renaming a new file over the link itself would turn it into a plain file and leave the
    // target unchanged.
    EXPECT_EQ((*got)["file"], cursor_file().string());
    EXPECT_TRUE(fs::is_symlink(cursor_file()));
    EXPECT_NE(file_text(home / "real" / "mcp.json").find("velmora"), std::string::npos);
    EXPECT_TRUE(fs::exists(home / "real" / "mcp.before-velmora.json"));
}

TEST_F(AiClientSetupTest, FilesNestedTooDeepOrNotTextAreRefusedAndLeftAlone) {
    fs::create_directories(cursor_file().parent_path());
    const std::size_t deep = 100'000;
    struct Case {
        std::string content;
        const char* message;
    };
    // In the second case mcpServers has the right shape, so depth alone refuses it. The last case
    // gives its length, 17 + 1 + 2 = 20 bytes, because a plain C string would end at the NUL and
    // leave a valid file.
    const std::vector<Case> cases = {
        // Read with the nesting limit of all outside JSON: nothing of it is built or written.
        {std::string(deep, '[') + std::string(deep, ']'), kDifferent},
        {R"({"mcpServers":{},"deep":)" + std::string(deep, '[') + std::string(deep, ']') + "}",
         kDifferent},
        {"{\"mcpServers\":{\"a\":\"\xFF\"}}", kMistake},
        {std::string("{\"mcpServers\":{}}\0{}", 20), kMistake},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 40));
        std::ofstream(cursor_file(), std::ios::binary | std::ios::trunc) << c.content;
        auto got = setup();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), validation_error(c.message));
        EXPECT_EQ(file_text(cursor_file()), c.content);
        EXPECT_EQ(names_in(cursor_file().parent_path()), std::vector<std::string>{"mcp.json"});
    }
}

TEST_F(AiClientSetupTest, SomethingElseInTheFilesPlaceIsNamedAndLeftAlone) {
    fs::create_directories(cursor_file().parent_path());
    const std::string file = cursor_file().string();
    // The folder "gone" is never created. fs::exists follows links and answers false here, so a
    // check by that alone would take the file for a new one.
    fs::create_symlink(home / "gone" / "mcp.json", cursor_file());
    auto dangling = setup();
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error(), validation_error("Its settings file, " + file + ", is a link to " +
                                                 (home / "gone" / "mcp.json").string() +
                                                 ", which is not there, so it was left as it is."));
    EXPECT_TRUE(fs::is_symlink(cursor_file()));
    fs::remove(cursor_file());

    fs::create_directories(cursor_file() / "inside");
    auto folder = setup();
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(),
              validation_error("Its settings file, " + file +
                               ", is a folder, not a file, so it was left as it is."));
    EXPECT_TRUE(fs::is_directory(cursor_file() / "inside"));
    fs::remove_all(cursor_file());

    // Opening a pipe for reading normally blocks until a writer comes, so the kind of file has to
    // be checked before it is opened, or this test would hang.
    ASSERT_EQ(::mkfifo(cursor_file().c_str(), 0600), 0);
    auto pipe = setup();
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error(), validation_error("Its settings file, " + file +
                                             ", is not a plain file, so it was left as it is."));
    EXPECT_EQ(names_in(cursor_file().parent_path()), std::vector<std::string>{"mcp.json"});
}

TEST_F(AiClientSetupTest, OnAFullDiskTheFileAndItsCopyStayWholeAndTheSetUpWorksOnceThereIsSpace) {
    velmora::testing::SmallDisk disk(256 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    ::setenv("HOME", disk.path().c_str(), 1);
    const fs::path settings = disk / ".cursor" / "mcp.json";
    fs::create_directories(settings.parent_path());
    const std::string original =
        R"({"mcpServers":{"other":{"command":"x","args":[")" + std::string(6'000, 'a') + R"("]}}})";
    std::ofstream(settings) << original;
    disk.fill();
    // The second attempt shows that the first left nothing behind. A half-written backup would
    // matter most, since an existing backup is kept and would then stand in for the original.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto full = setup();
        ASSERT_FALSE(full);
        EXPECT_EQ(full.error().code, "DISK_FULL");
        EXPECT_EQ(file_text(settings), original);
        EXPECT_EQ(names_in(settings.parent_path()), std::vector<std::string>{"mcp.json"});
    }
    disk.free_filler();
    auto got = setup();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(file_text(disk / ".cursor" / "mcp.before-velmora.json"), original);
    const auto doc = nlohmann::json::parse(file_text(settings));
    EXPECT_EQ(doc["mcpServers"]["other"]["command"], "x");
    EXPECT_EQ(doc["mcpServers"]["velmora"]["command"], "/opt/velmora/velmora");
}

}  // namespace
}  // namespace velmora::engine
