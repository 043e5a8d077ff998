#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::stores {

// App Store artwork sizes: icons and screenshots.
inline constexpr int icon_size = 256;
inline constexpr int shot_width = 600;
inline constexpr int shot_height = 1300;

// The address of an App Store image at the given size, from an artwork template such as
// ".../{w}x{h}{c}.{f}" or from an address that already names a size (".../512x512bb.png").
// An address without a size part is returned unchanged.
std::string artwork_url(std::string_view image, int width, int height);

// The form encoding of a query value: letters, digits and "*-._" stay, a blank becomes "+",
// every other byte is written as "%XX" with upper-case hex digits.
std::string encode_query(std::string_view value);

// The text with the HTML entities &lt; &gt; &quot; &#39; &#34; &apos; &nbsp; (a plain blank) and
// last &amp; replaced, each in one pass over the whole text.
std::string decode_entities(std::string_view text);

// The entries of a feed member: none for a missing value or null, the items of an array, and
// any other value as the one entry.
std::vector<const nlohmann::json*> entry_list(const nlohmann::json* value);

}  // namespace velmora::stores
