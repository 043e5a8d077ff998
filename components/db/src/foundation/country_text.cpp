/*
 * Turns text into a country code, or answers with an invalid error that quotes the text.
 */
#include "velmora/db/foundation/country_text.hpp"

#include <fmt/format.h>

namespace velmora::db {

DbResult<core::CountryCode> country_of(std::string_view text) {
    if (auto code = core::CountryCode::from(text))
        return *code;
    return std::unexpected(DbError::invalid(fmt::format("There is no store for “{}”.", text)));
}

}  // namespace velmora::db
