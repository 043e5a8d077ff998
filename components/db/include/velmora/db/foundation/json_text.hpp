#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Reads a stored JSON text. A text that does not read fails with `DbError` Json carrying the
// reader's message with its line and column. Never throws.
DbResult<nlohmann::json> parse_json(std::string_view text);

// Writes a JSON value as compact text (no blanks, no line ends), the form every JSON column
// holds. A value that cannot be written (a string that is not valid UTF-8) fails with Json.
// Never throws.
DbResult<std::string> json_text(const nlohmann::json& value);

// Turns an exception of the JSON library into a `DbError` Json (line and column filled for a
// parse error). For code that calls the library itself inside a try block.
DbError json_error(const nlohmann::json::exception& error);

}  // namespace velmora::db
