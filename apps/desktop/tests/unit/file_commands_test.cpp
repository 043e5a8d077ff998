/*
 * Exercises the reading of a CSV file, the reading of a save request's arguments and the writing
 * of the saved file, on real files in temporary folders. Failures come in two shapes: a refused
 * save request is a plain text, while reading and writing files give an error with a code and a
 * message. was_saved_here takes nothing but a path, so its answers rest on what earlier
 * write_saved_file calls in the same process left behind, and the order of the calls within a test
 * matters. The last two tests check that a save cut short by a full disk or a killed process never
 * leaves a half-written file under the export's name.
 */
#include "bridge/file_commands.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "rules/file_rules.hpp"
#include "velmora/testing/crash_points.hpp"
#include "velmora/testing/folder_names.hpp"
#include "velmora/testing/small_disk.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::desktop {
namespace {

using testing::names_in;

// The stream is a temporary that closes at the end of the statement, so the bytes can be read back
// on the next line. Content already in the file is cut off first.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_bytes(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, so a test that must tell a missing
    // file from an empty one has to ask for its existence first.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An export of `size` bytes, its first and last byte told apart from the rest.
std::string export_of(std::size_t size, char fill) {
    // The size must be at least 1, because front and back of an empty string are undefined. With
    // size 1 the second mark overwrites the first and leaves ">".
    std::string out(size, fill);
    out.front() = '<';
    out.back() = '>';
    return out;
}

TEST(ReadCsvFile, DecodesTheFileAndNamesIt) {
    testing::TempDir dir;
    // The length is given because the text holds zero bytes: the two-byte mark and three UTF-16
    // units, k, comma and é, make 2 + 3 * 2 = 8.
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
        // Seeking to the limit and putting one byte there makes a file of kMaxCsvBytes + 1 bytes
        // without writing the ones before it. The block around the stream closes it, so the full
        // size is there before the read.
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
    // An empty refusal marks a case that must be accepted; then name and content are compared,
    // otherwise the refusal text alone.
    struct Case {
        json args;
        std::string name;     // expected when read
        std::string content;  // expected when read
        std::string refusal;  // expected when refused
    };
    const std::string bom = "\xEF\xBB\xBF";
    // Text gets a byte order mark in front and bytes are kept as they are: 137, 80, 0, 255 become
    // 89 50 00 FF in hex. A null text or bytes counts as absent, which leaves just the mark. Each
    // byte must be a whole number from 0 to 255, so 256, -1 and 1.5 are refused. The parsed case
    // is there because the JSON library stores parsed non-negative numbers as unsigned, but a C++
    // int as signed, and both must pass.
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
    // The old content is longer than the new one, so an overwrite that did not cut the file would
    // leave a visible tail.
    write_bytes(dir / "out.csv", "an older and longer content");
    EXPECT_FALSE(was_saved_here(dir / "out.csv"));
    ASSERT_TRUE(write_saved_file(dir / "out.csv", "new"));
    EXPECT_EQ(read_bytes(dir / "out.csv"), "new");
    EXPECT_TRUE(was_saved_here(dir / "out.csv"));
    // The folder "sub" does not exist, yet the path must match: paths are compared by the place
    // they lead to, not by their spelling.
    EXPECT_TRUE(was_saved_here(dir / "sub" / ".." / "out.csv"));
    EXPECT_FALSE(was_saved_here(dir / "other.csv"));

    auto failed = write_saved_file(dir / "no-such-folder" / "x.csv", "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "INTERNAL");
    // A failed save must not count, so the path may be noted only once the write has succeeded.
    EXPECT_FALSE(was_saved_here(dir / "no-such-folder" / "x.csv"));
}

TEST(WriteSavedFile, ALinkStaysALinkAndTheReplacedFileKeepsItsPermissionBits) {
    testing::TempDir dir;
    write_bytes(dir / "real.csv", "old");
    // Mode 0600 is narrower than what a newly created file usually gets, so the check below would
    // notice a replacement that did not take over the old file's bits.
    std::filesystem::permissions(
        dir / "real.csv", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(dir / "real.csv", dir / "link.csv");
    ASSERT_TRUE(write_saved_file(dir / "link.csv", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.csv"));
    EXPECT_EQ(read_bytes(dir / "real.csv"), "new");
    EXPECT_EQ(testing::mode_of(dir / "real.csv"), 0600u);
    EXPECT_TRUE(was_saved_here(dir / "link.csv"));
}

TEST(WriteSavedFile,
     OnAFullDiskTheOldFileStaysANewPathGetsNoHalfFileAndSavingWorksOnceThereIsSpace) {
    testing::SmallDisk disk(2 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    const auto old = export_of(300'000, 'o');
    const auto next = export_of(560'001, 'n');
    // The old export has to be written before the disk is filled, as there is no room for it
    // afterwards.
    write_bytes(disk / "export.csv", old);
    disk.fill();
    for (const char* name : {"export.csv", "new.csv"}) {
        SCOPED_TRACE(name);
        auto full = write_saved_file(disk / name, next);
        ASSERT_FALSE(full);
        EXPECT_EQ(full.error().code, "DISK_FULL");
        EXPECT_EQ(full.error().message, "The disk is full. Free some space and try again.");
        EXPECT_FALSE(was_saved_here(disk / name));
    }
    EXPECT_EQ(read_bytes(disk / "export.csv"), old);
    // The exact list shows that the failed saves left neither a new.csv nor a partial file under
    // another name; .filler is what fill put there.
    EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{".filler", "export.csv"}));

    disk.free_filler();
    ASSERT_TRUE(write_saved_file(disk / "export.csv", next));
    ASSERT_TRUE(write_saved_file(disk / "new.csv", next));
    EXPECT_EQ(read_bytes(disk / "export.csv"), next);
    EXPECT_EQ(read_bytes(disk / "new.csv"), next);
}

// The save of an export of args[1] bytes to args[0], in a child killed at each of its steps.
VELMORA_CRASH_CHILD(save_export) {
    // The size and the fill 'n' are those of `next` in the test below, so the parent can compare
    // the file byte for byte. The exit code is 0 for a save that succeeded and 1 for one that
    // failed.
    return write_saved_file(args.at(0), export_of(std::stoul(args.at(1)), 'n')) ? 0 : 1;
}

// Killed at each step of a save, the file is the old one or the new one, whole, or (a new path)
// not there; whatever the cut-off save left beside it, the next save removes.
TEST(WriteSavedFile, KilledAtEveryStepTheFileIsOldOrNewAndTheNextSaveLeavesNothingBeside) {
    const auto old = export_of(200'000, 'o');
    const auto next = export_of(300'000, 'n');
    for (const bool over_a_file : {true, false}) {
        SCOPED_TRACE(over_a_file ? "over a file" : "a new path");
        testing::TempDir dir;
        const auto folder = dir / "saved";
        const auto file = folder / "export.csv";
        const auto steps = testing::for_each_kill_point(
            "save_export", {file.string(), std::to_string(next.size())},
            {.under = folder, .writes = true},
            [&] {
                // Each round needs a fresh folder: the check below ends with "later" in
                // export.csv, which would count as neither old nor new.
                std::filesystem::remove_all(folder);
                std::filesystem::create_directories(folder);
                if (over_a_file) {
                    write_bytes(file, old);
                }
            },
            [&](const testing::ChildRun& run) {
                SCOPED_TRACE(run.trace());
                if (std::filesystem::exists(file)) {
                    const std::string now = read_bytes(file);
                    // The old content is accepted only where there was an old file. On failure the
                    // length is printed instead of up to 300,000 characters.
                    EXPECT_TRUE(now == next || (over_a_file && now == old)) << now.size();
                    // A child that was not killed has run to its end, so the old content is no
                    // longer acceptable.
                    EXPECT_TRUE(run.killed || now == next);
                } else {
                    // A missing file is allowed just for a new path and a killed child; an
                    // existing export must never vanish, not even for a moment between two steps.
                    EXPECT_FALSE(over_a_file);
                    EXPECT_TRUE(run.killed);
                }
                ASSERT_TRUE(write_saved_file(file, "later"));
                EXPECT_EQ(names_in(folder), std::vector<std::string>{"export.csv"});
            });
        // Writing, flushing, closing, renaming, flushing the folder.
        EXPECT_GE(steps, 4u);
    }
}

}  // namespace
}  // namespace velmora::desktop
