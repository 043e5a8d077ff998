/*
 * Turns texts into country codes and drops repeats by marking each code in a fixed set of bits,
 * which needs no sorting.
 */
#include "ops/known_countries.hpp"

#include <bitset>

namespace velmora::api {

std::vector<core::CountryCode> known_countries(std::span<const std::string> texts) {
    std::vector<core::CountryCode> codes;
    for (const auto& text : texts)
        if (auto code = core::CountryCode::from(text))
            codes.push_back(*code);
    return distinct_countries(std::move(codes));
}

std::vector<core::CountryCode> distinct_countries(std::vector<core::CountryCode> codes) {
    // A code is two lower-case letters: one bit for each pair.
    std::bitset<26 * 26> seen;
    std::erase_if(codes, [&](const core::CountryCode& code) {
        const auto text = code.text();
        // The pair read as a base-26 number: "aa" is 0, "us" is 20 * 26 + 18 = 538, and "zz" is
        // 675, the last bit.
        const std::size_t slot = std::size_t(text[0] - 'a') * 26 + std::size_t(text[1] - 'a');
        if (seen.test(slot))
            return true;
        seen.set(slot);
        return false;
    });
    return codes;
}

}  // namespace velmora::api
