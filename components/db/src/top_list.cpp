/*
 * Turns the stored JSON text of a top list into typed entries, keeping their order. One malformed
 * entry fails the whole read, so a caller never gets a partial list.
 */
#include "top_list.hpp"

#include <nlohmann/json.hpp>

#include "velmora/db/json_text.hpp"

namespace velmora::db {

DbResult<std::vector<TopEntry>> read_top_list(std::string_view text) {
    auto value = parse_json(text);
    if (!value)
        return std::unexpected(value.error());
    if (!value->is_array())
        return std::unexpected(DbError::json("the top list is not an array"));
    std::vector<TopEntry> entries;
    entries.reserve(value->size());
    for (const auto& item : *value) {
        // The size is tested before the elements are indexed. A negative or fractional id or
        // rating count is refused, while the rating may be any number.
        if (!item.is_array() || item.size() != 3 || !item[0].is_number_unsigned() ||
            !(item[1].is_null() || item[1].is_number_unsigned()) ||
            !(item[2].is_null() || item[2].is_number()))
            return std::unexpected(
                DbError::json("a top list entry is not [app id, rating count, rating]"));
        const auto id = item[0].get<std::uint64_t>();
        // An unsigned JSON number can reach 2^64 - 1, but app_id is signed and ends at 2^63 - 1.
        if (id > static_cast<std::uint64_t>(INT64_MAX))
            return std::unexpected(DbError::json("a top list app id is out of range"));
        TopEntry entry;
        entry.app_id = static_cast<std::int64_t>(id);
        // A null leaves the optional empty, which keeps "unknown" distinct from a count of 0.
        if (!item[1].is_null())
            entry.ratings = item[1].get<std::uint64_t>();
        if (!item[2].is_null())
            entry.rating = item[2].get<double>();
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace velmora::db
