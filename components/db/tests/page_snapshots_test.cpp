/*
 * Checks, through a table of addresses, how image_key reduces a picture's address to a part that
 * stays the same across hosts, sizes and formats.
 */
#include "velmora/db/page_snapshots.hpp"

#include <gtest/gtest.h>

namespace velmora::db {
namespace {

// Where a size segment ends the path, it is dropped and the text after the last "/thumb/" is kept.
// For googleusercontent the last slash counts even inside a query, hence "z".
TEST(ImageKey, KeepsWhatNamesThePicture) {
    struct Case {
        const char* url;
        const char* key;
    } cases[] = {
        {"https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/ab/cd/x.png/392x696bb.jpg",
         "Purple/v4/ab/cd/x.png"},
        {"https://is5-ssl.mzstatic.com/image/thumb/Purple/v4/ab/cd/x.png/1284x2778bb.png?x=1",
         "Purple/v4/ab/cd/x.png"},
        {"https://a.example/pics/one//size.png", "https://a.example/pics/one"},
        {"https://a.example/a/thumb/b/thumb/c/d.png/1x1.png", "c/d.png"},
        {"no-slash-at-all", ""},
        {"https://play-lh.googleusercontent.com/AbCd=w526-h296-rw", "AbCd"},
        {"https://play-lh.googleusercontent.com/AbCd", "AbCd"},
        {"https://play-lh.googleusercontent.com/x/AbCd=s64?x=y/z", "z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(image_key(c.url), c.key) << c.url;
}

}  // namespace
}  // namespace velmora::db
