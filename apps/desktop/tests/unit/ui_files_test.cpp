/*
 * Checks the table of embedded UI files and the app's fixed settings. Lookup is tried first on a
 * small hand-made table and then on the real one, where a request path becomes a MIME type and
 * page bytes. The content policy ties the two halves together: it must stand in the page exactly
 * as app_config holds it.
 */
#include "config/ui_files.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <array>
#include <fstream>

#include "config/app_config.hpp"
#include "update/minisign.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::desktop {
namespace {

TEST(UiFiles, SortedTableFoundByPath) {
    // Entries must be sorted by path. "/b.js" would fall between the second and third entries and
    // "" before the first, so both a miss inside the table and one at its edge are tried.
    static const std::array<UiFile, 3> table{
        {{"/a.js", "", 0, {}}, {"/assets/x.css", "", 0, {}}, {"/index.html", "", 0, {}}}};
    EXPECT_EQ(find_ui_file(table, "/assets/x.css"), &table[1]);
    EXPECT_EQ(find_ui_file(table, "/index.html"), &table[2]);
    EXPECT_EQ(find_ui_file(table, "/b.js"), nullptr);
    EXPECT_EQ(find_ui_file(table, ""), nullptr);
}

TEST(UiFiles, EmbeddedPageCarriesThePolicyAndUnknownPathsAreMissing) {
    auto files = ui_files();
    ASSERT_FALSE(files.empty());
    // This is the same plain comparison of paths that the embedding tool sorts with.
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                               [](const UiFile& a, const UiFile& b) { return a.path < b.path; }));
    auto index = find_ui_asset("/");
    ASSERT_TRUE(index);
    EXPECT_THAT(index->mime, ::testing::StartsWith("text/html"));
    EXPECT_THAT(index->bytes,
                ::testing::HasSubstr(
                    std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                    std::string(app_config.content_policy) + "\">"));
    EXPECT_EQ(find_ui_asset("/index.html")->bytes, index->bytes);
    EXPECT_FALSE(find_ui_asset("/missing.js"));
    EXPECT_FALSE(find_ui_asset("/../index.html"));
}

TEST(AppConfig, PolicyLetsThePageReachNothingButItself) {
    std::string_view policy = app_config.content_policy;
    EXPECT_THAT(std::string(policy), ::testing::HasSubstr("connect-src 'none'"));
    EXPECT_THAT(std::string(policy), ::testing::HasSubstr("img-src 'self' data: blob: picture:"));
    EXPECT_EQ(policy.find("unsafe-eval"), std::string_view::npos);
    EXPECT_EQ(app_config.update_public_key.size(), 152u);
    EXPECT_TRUE(read_minisign_key(app_config.update_public_key));
    EXPECT_EQ(app_config.version, "0.1.12");
}

}  // namespace
}  // namespace velmora::desktop
