/*
 * Builds a country code from two ASCII letters in either case, stored in lower case, and only if
 * the country table has it.
 */
#include "velmora/core/stores/country_code.hpp"

#include "velmora/core/stores/country.hpp"

namespace velmora::core {

std::optional<CountryCode> CountryCode::from(std::string_view text) {
    // This counts bytes, so a two-byte letter such as "é" passes and is refused in the loop.
    if (text.size() != 2) {
        return std::nullopt;
    }
    char lower[2];
    for (std::size_t i = 0; i < 2; ++i) {
        const char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            lower[i] = static_cast<char>(c - 'A' + 'a');
        } else if (c >= 'a' && c <= 'z') {
            lower[i] = c;
        } else {
            return std::nullopt;
        }
    }
    if (country_by_code(std::string_view(lower, 2)) == nullptr) {
        return std::nullopt;
    }
    return CountryCode(Checked{}, lower[0], lower[1]);
}

}  // namespace velmora::core
