#include "bridge/file_commands.hpp"

#include <gmock/gmock.h>

#include <fstream>

#include "rules/file_rules.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::desktop {
namespace {

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ReadCsvFile, DecodesTheFileAndNamesIt) {
    testing::TempDir dir;
    write_bytes(dir / "words.csv", std::string("\xFF\xFEk\0,\0\xE9\0", 8));
    auto read = read_csv_file(dir / "words.csv");
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["name"], "words.csv");
    EXPECT_EQ((*read)["text"], "k,\u00e9");
}

TEST(ReadCsvFile, RefusesAFileOverTheLimitAndTellsAMissingOne) {
    testing::TempDir dir;
    {
        std::ofstream big(dir / "big.csv", std::ios::binary);
        big.seekp(static_cast<std::streamoff>(kMaxCsvBytes));
        big.put('x');
    }
    auto too_big = read_csv_file(dir / "big.csv");
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().code, "VALIDATION_FAILED");
    EXPECT_EQ(too_big.error().message, "The file is larger than 20 MB.");

    // Exactly at the limit is read.
    std::filesystem::resize_file(dir / "big.csv", kMaxCsvBytes);
    EXPECT_TRUE(read_csv_file(dir / "big.csv"));

    auto missing = read_csv_file(dir / "none.csv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "INTERNAL");
}

TEST(ReadSaveRequest, ReadsNameTextAndBytesAndRefusesTheRest) {
    using nlohmann::json;
    struct Case {
        json args;
        std::string name;     // expected when read
        std::string content;  // expected when read
        std::string refusal;  // expected when refused
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {{{"name", "a/b:c\\d.csv"}, {"text", "x"}}, "a-b-c-d.csv", bom + "x", ""},
        {{{"name", "icon.png"}, {"bytes", {137, 80, 0, 255}}},
         "icon.png",
         std::string("\x89P\0\xFF", 4),
         ""},
        {{{"name", "n.csv"}, {"text", nullptr}, {"bytes", nullptr}}, "n.csv", bom, ""},
        {{{"text", "x"}}, "", "", "invalid args for command save_file: name is required"},
        {{{"name", 3}}, "", "", "invalid args for command save_file: name is required"},
        {{{"name", "n"}, {"text", 1}}, "", "", "invalid args for command save_file: text"},
        {{{"name", "n"}, {"bytes", "ab"}}, "", "", "invalid args for command save_file: bytes"},
        {{{"name", "n"}, {"bytes", {256}}}, "", "", "invalid args for command save_file: bytes"},
        {{{"name", "n"}, {"bytes", {-1}}}, "", "", "invalid args for command save_file: bytes"},
        {{{"name", "n"}, {"bytes", {1.5}}}, "", "", "invalid args for command save_file: bytes"},
        {json::parse(R"({"name":"p","bytes":[0,255]})"), "p", std::string("\0\xFF", 2), ""},
        {json::array(), "", "", "invalid args for command save_file: name is required"},
    };
    for (const auto& c : cases) {
        auto request = read_save_request(c.args);
        if (c.refusal.empty()) {
            ASSERT_TRUE(request) << c.args.dump() << ": " << request.error();
            EXPECT_EQ(request->name, c.name) << c.args.dump();
            EXPECT_EQ(request->content, c.content) << c.args.dump();
        } else {
            ASSERT_FALSE(request) << c.args.dump();
            EXPECT_EQ(request.error(), c.refusal) << c.args.dump();
        }
    }
}

TEST(WriteSavedFile, ReplacesTheFileAndOnlyItsPathCountsAsSavedHere) {
    testing::TempDir dir;
    write_bytes(dir / "out.csv", "an older and longer content");
    EXPECT_FALSE(was_saved_here(dir / "out.csv"));
    ASSERT_TRUE(write_saved_file(dir / "out.csv", "new"));
    EXPECT_EQ(read_bytes(dir / "out.csv"), "new");
    EXPECT_TRUE(was_saved_here(dir / "out.csv"));
    EXPECT_TRUE(was_saved_here(dir / "sub" / ".." / "out.csv"));
    EXPECT_FALSE(was_saved_here(dir / "other.csv"));

    auto failed = write_saved_file(dir / "no-such-folder" / "x.csv", "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "INTERNAL");
    EXPECT_FALSE(was_saved_here(dir / "no-such-folder" / "x.csv"));
}

}  // namespace
}  // namespace velmora::desktop
