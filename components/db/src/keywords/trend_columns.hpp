#pragma once

// Readers of the columns of a kept trend row (`keyword_trends`) straight from a stepped
// statement, refusing any value that is not of the type the trend rows keep.
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora/db/foundation/derived.hpp"

namespace velmora::db {

// Reads the next number of a list of integers joined by "," and moves past it and its comma.
// False at the end of the text or when the number is not decimal digits with an optional minus
// sign (at most 18 digits).
inline bool next_number(std::string_view& text, std::int64_t& out) {
    const char* at = text.data();
    const char* const end = at + text.size();
    const bool negative = at != end && *at == '-';
    if (negative)
        ++at;
    const char* const first = at;
    // Unsigned, so that a run of too many digits wraps harmlessly before it is refused.
    std::uint64_t value = 0;
    for (; at != end; ++at) {
        const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
        if (digit > 9)
            break;
        value = value * 10 + digit;
    }
    const auto digits = static_cast<std::size_t>(at - first);
    if (digits == 0 || digits > 18 || (at != end && *at != ','))
        return false;
    if (at != end)
        ++at;  // the comma
    text.remove_prefix(static_cast<std::size_t>(at - text.data()));
    out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return true;
}

// Moves past the next number of such a list and its comma, as `next_number` reads it, leaving
// its value unused; false where `next_number` is false.
inline bool skip_number(std::string_view& text) {
    std::int64_t ignored = 0;
    return next_number(text, ignored);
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

// The bit of a kept trend row's check mask (bit i: the day `last_day` - i) that stands for the
// check of its search's latest answer: the bit of the day that answer was stored under
// (`answer_day`), or for an answer kept without its day the newest check (the lowest set bit).
// None when the mask does not hold that check.
inline std::optional<int> latest_check_bit(std::int64_t last_day, std::uint64_t check_bits,
                                           std::optional<std::int64_t> answer_day) {
    if (!answer_day) {
        if (check_bits == 0)
            return std::nullopt;
        return std::countr_zero(check_bits);
    }
    const std::int64_t bit = last_day - *answer_day;
    if (bit < 0 || bit >= kTrendDays || ((check_bits >> bit) & 1) == 0)
        return std::nullopt;
    return static_cast<int>(bit);
}

// A text column as a view into the statement's row (valid until it steps again); empty for NULL
// and any other type.
inline std::string_view text_column(sqlite3_stmt* st, int column) {
    sqlite3_value* value = sqlite3_column_value(st, column);
    if (sqlite3_value_type(value) != SQLITE_TEXT)
        return {};
    // The text first, then its length, as SQLite asks.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return {text, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

}  // namespace velmora::db
