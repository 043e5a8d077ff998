#pragma once

// The App Store id lists of a stepped statement's blob columns, read in place.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/results/id_list.hpp"

namespace velmora::db {

// The bytes of the id list in column `column` of the row `row` has stepped to (valid until it
// steps again); empty for a value that is not a blob.
inline std::span<const std::uint8_t> id_list_column(const Statement& row, int column) {
    sqlite3_stmt* h = row.handle();
    if (sqlite3_column_type(h, column) != SQLITE_BLOB)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(h, column));
    if (bytes == nullptr)
        return {};
    return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(h, column))};
}

// The 1-based place of the first entry equal to `id` in the id list, reading only as far as
// needed.
inline std::optional<std::int64_t> first_place(std::span<const std::uint8_t> list,
                                               std::uint64_t id) {
    IdListReader reader{list};
    for (std::int64_t place = 1; auto next = reader.next(); ++place) {
        if (*next == id)
            return place;
    }
    return std::nullopt;
}

}  // namespace velmora::db
