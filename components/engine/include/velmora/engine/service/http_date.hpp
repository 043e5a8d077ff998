#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::engine {

// Whether every byte is visible ASCII (0x21 to 0x7e), a blank or a tab.
bool is_visible_header_text(std::string_view text);

// The Unix time of an HTTP "date" header value (RFC 2822 / RFC 7231 forms, read by curl's date
// parser); none when the text holds other than visible ASCII, blanks and tabs or does not read.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace velmora::engine
