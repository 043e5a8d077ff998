#pragma once

// The stored form of a followed developer's apps and the row reader of the developer list.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"

namespace velmora::db {

// The apps of a followed developer seen at its last check: app key to app name. std::map keeps
// the keys in ascending byte order, the order they are stored and reported in.
using DeveloperKeys = std::map<std::string, std::string>;

// The stored key-map text: one compact JSON object, members in ascending byte order of the key;
// an empty map is "{}".
std::string developer_keys_json(const DeveloperKeys& keys);

// Reads a stored key map: any JSON object whose values are all strings; anything else is
// `DbError` Json.
DbResult<DeveloperKeys> parse_developer_keys(std::string_view text);

// The fields of one listing row (id, name, product_id, keys, checked_at).
struct DeveloperRow {
    std::string id;
    std::string name;
    std::optional<std::int64_t> product_id;
    std::optional<std::string> keys;
    std::optional<std::int64_t> checked_at;
};
DbResult<DeveloperRow> read_developer_row(const Statement& row);

}  // namespace velmora::db
