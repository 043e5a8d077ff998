#include "ops/known_countries.hpp"

namespace velmora::api {

std::vector<core::CountryCode> known_countries(std::span<const std::string> texts) {
    std::vector<core::CountryCode> codes;
    codes.reserve(texts.size());
    for (const auto& text : texts)
        if (auto code = core::CountryCode::from(text))
            codes.push_back(*code);
    return codes;
}

}  // namespace velmora::api
