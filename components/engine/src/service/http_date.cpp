/*
 * Reads an HTTP date as seconds since the epoch through curl, after refusing text that is empty or
 * has bytes other than tab and printable ASCII.
 */
#include "velmora/engine/service/http_date.hpp"

#include <curl/curl.h>

#include <string>

namespace velmora::engine {

bool is_visible_header_text(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (!(b == '\t' || (b >= 0x20 && b <= 0x7e))) {
            return false;
        }
    }
    return true;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
    if (text.empty() || !is_visible_header_text(text)) {
        return std::nullopt;
    }
    // curl_getdate needs a terminated string, which a string_view doesn't promise.
    const std::string copy(text);
    const time_t t = curl_getdate(copy.c_str(), nullptr);
    // curl reports unreadable text as -1.
    if (t == static_cast<time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(t);
}

}  // namespace velmora::engine
