#include "velmora/core/text/debug_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::core {
namespace {

TEST(DebugQuoted, EscapesWhatWouldNotShowAndKeepsWhatDoes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", R"("")"},
        {"plain text, 'single' quotes", R"("plain text, 'single' quotes")"},
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {std::string("\0\t\r\n", 4), R"("\0\t\r\n")"},
        {"\x01\x1b\x1f\x7f", R"("\u{1}\u{1b}\u{1f}\u{7f}")"},
        // Printable characters beyond ASCII stay as they are.
        {"\u00E9\u65E5\u672C\U0001F600\u00DF", "\"\u00E9\u65E5\u672C\U0001F600\u00DF\""},
        // Control, format, separator (other than the blank), private-use and unassigned
        // characters are escaped.
        {"\u0085\u00A0\u00AD\u200B\u2028\u2029\u3000\uFEFF\uE000\u0378",
         R"("\u{85}\u{a0}\u{ad}\u{200b}\u{2028}\u{2029}\u{3000}\u{feff}\u{e000}\u{378}")"},
        // So are combining characters, wherever they stand.
        {"e\u0301 \u0301x", R"("e\u{301} \u{301}x")"},
        // An ill-formed byte shows as the replacement character.
        {"a\xFF"
         "b",
         "\"a\uFFFDb\""},
    };
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(debug_quoted(text), quoted) << text;
    }
}

}  // namespace
}  // namespace velmora::core
