#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "picture/picture_loader.hpp"
#include "picture/picture_rules.hpp"
#include "support/fake_engine.hpp"
#include "velmora/testing/small_disk.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::desktop {
namespace {

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of the picture";
const std::string source = "https://is1-ssl.mzstatic.com/image/thumb/a/100x100bb.png";

// Encodes nothing: the caller picks the spelling, which lets the tests send one URL in several
// forms.
std::string request_for(std::string_view encoded) {
    return "picture://localhost/?u=" + std::string(encoded);
}

TEST(PictureRules, SniffsTheFourTypes) {
    struct Case {
        std::string bytes;
        const char* type;
    };
    // The two RIFF cases give their length because the bytes hold zeros, at which a plain C string
    // would end. WebP needs its first twelve bytes: with 11 the final P of WEBP is missing and the
    // type is unknown.
    for (const Case& c :
         {Case{png, "image/png"}, Case{"\xFF\xD8\xFF", "image/jpeg"},
          Case{"GIF87a...", "image/gif"}, Case{"GIF89a...", "image/gif"},
          Case{std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
          Case{std::string("RIFF\x10\0\0\0WEB", 11), "application/octet-stream"},
          Case{"<svg xmlns=", "application/octet-stream"},
          Case{"\x89PN", "application/octet-stream"}, Case{"", "application/octet-stream"}}) {
        EXPECT_EQ(sniff_image_type(c.bytes), c.type) << c.bytes;
    }
}

TEST(PictureRules, KeyIsTheDecodedSourceAndQueryRules) {
    // sha256("") starts e3b0c44298fc1c149afbf4c8996fb924.
    EXPECT_EQ(picture_key(""), "e3b0c44298fc1c149afbf4c8996fb924");
    EXPECT_EQ(picture_source(request_for("https%3A%2F%2Fa.mzstatic.com%2Fx%20y")),
              "https://a.mzstatic.com/x y");
    EXPECT_EQ(picture_source(request_for("https://a.mzstatic.com/x+y")),
              "https://a.mzstatic.com/x y");
    // Empty parts between the & signs are passed over, and the first u wins.
    EXPECT_EQ(picture_source("picture://localhost/?v=1&&u=a&u=b"), "a");
    EXPECT_EQ(picture_source("picture://localhost/"), "");
    EXPECT_EQ(picture_source("picture://localhost/?u"), "");
    // The key is made after decoding, so both spellings of a URL lead to the same file.
    EXPECT_EQ(picture_key(picture_source(request_for("https%3A%2F%2Fx"))),
              picture_key(picture_source(request_for("https://x"))));
    EXPECT_NE(picture_key("https://x/100x100.png"), picture_key("https://x/200x200.png"));
    // The key's first two characters name a sub-folder.
    EXPECT_EQ(picture_path("/d", "abcdef").string(), "/d/pictures/ab/abcdef");
}

TEST(LoadPicture, FetchesOnceThenServesFromTheCache) {
    velmora::testing::TempDir dir;
    testing::FakeEngine engine(dir.path());
    engine.pictures[source] = png;
    // Two spellings of the same source URL share one cache file.
    auto first = load_picture(&engine, request_for(source));
    auto second = load_picture(
        &engine,
        request_for("https%3A%2F%2Fis1-ssl.mzstatic.com%2Fimage%2Fthumb%2Fa%2F100x100bb.png"));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.mime, "image/png");
    EXPECT_EQ(first.bytes, png);
    EXPECT_EQ(second.bytes, png);
    EXPECT_EQ(engine.fetches, 1);
    auto cached = picture_path(dir.path(), picture_key(source));
    ASSERT_TRUE(std::filesystem::exists(cached));
    // Nothing but the cache file is left in its folder (no temporary files).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cached.parent_path()), {}), 1);
}

TEST(LoadPicture, RefusalsAnswer404AndCacheNothing) {
    velmora::testing::TempDir dir;
    testing::FakeEngine engine(dir.path());
    engine.pictures["https://is1-ssl.mzstatic.com/a.svg"] = "<svg/>";
    EXPECT_EQ(load_picture(&engine, request_for("https://evil.example/x.png")).status, 404);
    EXPECT_EQ(load_picture(&engine, "picture://localhost/").status, 404);
    EXPECT_EQ(load_picture(nullptr, request_for(source)).status, 404);
    // Unrecognised data is answered but fetched again every time.
    auto svg = load_picture(&engine, request_for("https://is1-ssl.mzstatic.com/a.svg"));
    EXPECT_EQ(svg.status, 200);
    EXPECT_EQ(svg.mime, "application/octet-stream");
    load_picture(&engine, request_for("https://is1-ssl.mzstatic.com/a.svg"));
    // Two of the three are the svg, as data of unknown type is not kept; the null engine cannot
    // count, so one of the other two refusals reached the engine.
    EXPECT_EQ(engine.fetches, 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "pictures" /
                                         picture_key("https://evil.example/x.png").substr(0, 2)));
}

TEST(LoadPicture, ReadOnlyCacheStillAnswers) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    velmora::testing::TempDir dir;
    testing::FakeEngine engine(dir.path());
    engine.pictures[source] = png;
    std::filesystem::create_directories(dir / "pictures");
    // Read and enter but no write: the cache cannot make its sub-folder in here, so both requests
    // below have to fetch.
    std::filesystem::permissions(
        dir / "pictures", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(load_picture(&engine, request_for(source)).status, 200);
    EXPECT_EQ(load_picture(&engine, request_for(source)).status, 200);
    EXPECT_EQ(engine.fetches, 2);
    std::filesystem::permissions(dir / "pictures", std::filesystem::perms::owner_all);
}

TEST(LoadPicture, ReadOnlyCacheFolderAsAFile) {
    // A file where the cache's sub-folder should be: the picture is still answered each time.
    velmora::testing::TempDir dir;
    testing::FakeEngine engine(dir.path());
    engine.pictures[source] = png;
    std::filesystem::create_directories(dir / "pictures");
    // The temporary stream closes the file at the end of this statement, so it is in the way
    // before the first request.
    std::ofstream(dir / "pictures" / picture_key(source).substr(0, 2)) << "x";
    EXPECT_EQ(load_picture(&engine, request_for(source)).status, 200);
    EXPECT_EQ(load_picture(&engine, request_for(source)).status, 200);
    EXPECT_EQ(engine.fetches, 2);
}

TEST(LoadPicture, OnAFullDiskPicturesAreAnsweredNoneIsCutAndTheCacheGoesOnOnceThereIsSpace) {
    velmora::testing::SmallDisk disk(512 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    testing::FakeEngine engine(disk.path());
    const std::string kept = "https://is1-ssl.mzstatic.com/image/thumb/kept/100x100bb.png";
    // 27 bytes of `png` and 100,000 more make 100,027, so both pictures fit on the 512 KiB disk
    // while it is not filled.
    const std::string big = png + std::string(100'000, 'p');
    engine.pictures[kept] = big;
    engine.pictures[source] = big;
    ASSERT_EQ(load_picture(&engine, request_for(kept)).bytes, big);
    disk.fill();
    // Asked twice, since a cut file left by the first answer would show up as wrong bytes in the
    // second.
    for (int i = 0; i < 2; ++i) {
        auto answer = load_picture(&engine, request_for(source));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.bytes, big);
    }
    EXPECT_EQ(engine.fetches, 3);  // not cached: fetched each time
    const auto path = picture_path(disk.path(), picture_key(source));
    EXPECT_FALSE(std::filesystem::exists(path));
    // The sub-folder may have been made before the write failed; what counts is that no
    // part-written file stays in it.
    if (std::filesystem::exists(path.parent_path())) {
        EXPECT_TRUE(std::filesystem::is_empty(path.parent_path()));
    }
    EXPECT_EQ(load_picture(&engine, request_for(kept)).bytes, big);  // the cached one, whole
    EXPECT_EQ(engine.fetches, 3);

    disk.free_filler();
    EXPECT_EQ(load_picture(&engine, request_for(source)).bytes, big);
    EXPECT_EQ(load_picture(&engine, request_for(source)).bytes, big);
    // One more fetch for two requests: the first wrote the file now that there was space, and the
    // second read it.
    EXPECT_EQ(engine.fetches, 4);
    EXPECT_EQ(velmora::testing::file_text(path), big);
}

}  // namespace
}  // namespace velmora::desktop
