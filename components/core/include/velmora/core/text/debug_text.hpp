#pragma once

#include <string>
#include <string_view>

namespace velmora::core {

// A text quoted so that every character can be seen, as the JSON reader's messages quote what
// they found: in double quotes; `"` and `\` behind a backslash; NUL, tab, carriage return and line
// feed as \0, \t, \r and \n; every character that may not show as itself (the other controls,
// format, surrogate, private-use and unassigned characters, every separator other than the blank
// U+0020, every combining (Grapheme_Extend) character) as \u{hex} with lower-case hex digits and no
// leading zeros; all other characters unchanged. An ill-formed UTF-8 sequence shows as U+FFFD.
std::string debug_quoted(std::string_view text);

}  // namespace velmora::core
