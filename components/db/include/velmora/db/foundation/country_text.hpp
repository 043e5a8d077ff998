#pragma once

#include <string_view>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// The country a code names, in either case ("US" is "us"), for codes that come as text: the
// country lists of new products and tracked keywords, and codes read back from the file or from
// a stored job (checked when written, so a failure means the row was changed outside the app).
// A code the country table does not know fails with Invalid "There is no store for “{}”.".
DbResult<core::CountryCode> country_of(std::string_view text);

}  // namespace velmora::db
