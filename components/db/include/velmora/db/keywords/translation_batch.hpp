#pragma once

// The keywords that still wait for an English translation: tracked somewhere outside the twelve
// English-speaking markets, tracked in none of them, and without any "en" translation (an empty
// one counts as done).

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// The English markets, in their fixed order.
inline constexpr const char* english_markets[] = {"us", "gb", "au", "ca", "ie", "nz",
                                                  "sg", "za", "ng", "gh", "ke", "jm"};

// The texts of the next `limit` such keywords, in ascending keyword id, read on a reader that is
// given back before the call returns.
DbResult<std::vector<std::string>> keywords_to_translate(Db& db, std::int64_t limit);

}  // namespace velmora::db
