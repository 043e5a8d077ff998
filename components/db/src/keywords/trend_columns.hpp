#pragma once

// Readers of the columns of a kept trend row (`keyword_trends`) straight from a stepped
// statement, refusing any value that is not of the type the trend rows keep.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::db {

// Reads the next number of a list of integers joined by "," and moves past it and its comma.
// False at the end of the text or when the number is not decimal digits with an optional minus
// sign (at most 18 digits).
inline bool next_number(std::string_view& text, std::int64_t& out) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        ++i;
    const std::size_t first = i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] != ','; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9' || i - first >= 18)
            return false;
        value = value * 10 + (c - '0');
    }
    if (i == first)
        return false;
    text.remove_prefix(std::min(i + 1, text.size()));
    out = negative ? -value : value;
    return true;
}

// An integer column or NULL; false for any other type.
inline bool read_optional_int(sqlite3_stmt* st, int column, std::optional<std::int64_t>& out) {
    sqlite3_value* value = sqlite3_column_value(st, column);
    out.reset();
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return true;
    if (sqlite3_value_type(value) != SQLITE_INTEGER)
        return false;
    out = sqlite3_value_int64(value);
    return true;
}

// A text column as a view into the statement's row (valid until it steps again); empty for NULL
// and any other type.
inline std::string_view text_column(sqlite3_stmt* st, int column) {
    if (sqlite3_column_type(st, column) != SQLITE_TEXT)
        return {};
    return {reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
            static_cast<std::size_t>(sqlite3_column_bytes(st, column))};
}

}  // namespace velmora::db
