#pragma once

// The stored JSON list of texts, and binding the id its statements read by.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"

namespace velmora::db {

// A stored JSON list of texts: one array of strings, white space around it allowed.
DbResult<std::vector<std::string>> parse_string_list(std::string_view text);

// Binds the integer to ?1 of a prepared statement, for callers that then read its rows.
DbResult<void> query_with_id(Statement& statement, std::int64_t id);

}  // namespace velmora::db
