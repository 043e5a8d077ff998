/*
 * Screens raw argument text for other operations: start texts are filtered, country codes looked
 * up with failures returned as API errors, and bytes escaped for addresses.
 */
#include "ops/checked_args.hpp"

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/country_text.hpp"
#include "velmora/db/keywords/queries.hpp"

namespace velmora::api {

std::vector<std::string> keyword_starts(std::vector<std::string> starts) {
    std::erase_if(starts, [](const std::string& start) {
        // The normal form only decides; the texts that stay are returned as given, not normalized.
        return !db::keyword_length_fits(core::normalize_text(start));
    });
    return starts;
}

engine::ApiResult<core::CountryCode> checked_country(std::string_view text) {
    return engine::from_db(db::country_of(text));
}

engine::ApiResult<core::CountryCode> country_argument(const Args& args, std::string_view name) {
    auto text = args.text(name);
    // A failure to read the argument is passed on as it is, before any country lookup.
    if (!text)
        return std::unexpected(text.error());
    return checked_country(*text);
}

}  // namespace velmora::api

namespace velmora::api {

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, since a byte above 0x7F may be negative as plain char, and c >> 4 would then index
    // before kHex.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: a space (0x20) becomes %20.
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace velmora::api
