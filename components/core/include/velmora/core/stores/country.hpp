#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::core {

// One storefront the system can look up ranks in.
struct Country {
    std::string code;  // two lower-case ASCII letters
    std::string name;  // the English name
    std::uint32_t storefront = 0;
    std::string lang;  // the language tag of the country's store
};

// All 174 countries in table order; the rows live for the whole process.
std::span<const Country> countries();

// The row whose code equals `code` with ASCII letters compared without regard to case; nothing is
// trimmed. Null when there is none.
const Country* country_by_code(std::string_view code);

// Free text: a few aliases ("uk", "usa", "korea", ...), then the code, then the English name, all
// compared after normalize_text. Null when nothing matches.
const Country* find_country(std::string_view text);

}  // namespace velmora::core
