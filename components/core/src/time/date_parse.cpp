#include "velmora/core/time/date_parse.hpp"

#include <date/date.h>

#include <sstream>
#include <string>

namespace velmora::core {

std::optional<std::int64_t> parse_date_time(std::string_view text, const char* format) {
    std::istringstream in{std::string(text)};
    date::sys_seconds at;
    // g++ 12 warns, once the date library's reader is inlined here, that its seconds may be read
    // unset; they are set on every path that leaves the stream good, which is the only one read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    in >> date::parse(format, at);
#pragma GCC diagnostic pop
    if (in.fail()) {
        return std::nullopt;
    }
    return at.time_since_epoch().count();
}

}  // namespace velmora::core
