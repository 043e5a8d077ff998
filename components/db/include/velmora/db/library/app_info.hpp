#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "velmora/core/app_info.hpp"
#include "velmora/core/result.hpp"

namespace velmora::db {

// Why a stored store-page text did not read back: the reader's message and the line and column
// (1-based line, column of the last byte read on that line) where reading stopped.
struct AppInfoReadError {
    std::string message;
    std::uint64_t line = 1;
    std::uint64_t column = 0;

    // "{message} at line {line} column {column}"
    std::string text() const;
    bool operator==(const AppInfoReadError&) const = default;
};

// The stored JSON text of a store page: one compact object with all 28 keys in record order,
// absent optional values as null. It cannot fail.
std::string app_info_json(const core::AppInfo& info);

// Reads a stored store-page text strictly: exactly one object (JSON white space around it is
// allowed), keys matched exactly and at most once, unknown keys skipped, `store`, `key` and `name`
// required, every other missing key taking its empty value.
core::Result<core::AppInfo, AppInfoReadError> parse_app_info(std::string_view text);

// The five star counts as a compact JSON array, five stars first: "[120,30,5,2,9]".
std::string stars_json(const core::StarCounts& stars);

// A compact JSON array of JSON strings, in list order, escaped as in the store-page text.
std::string string_list_json(const std::vector<std::string>& items);

// Appends `text` as a JSON string: only the quotation mark, the backslash and the control
// characters are escaped (\b \t \n \f \r, else \u00xx in lower case); other characters are
// written as UTF-8 (invalid UTF-8 bytes become U+FFFD so that the text always reads back).
void append_json_string(std::string& out, std::string_view text);

// The shortest decimal form of a finite double that reads back to the same value; a whole value
// keeps a fraction digit ("4.0"), large and small ones use an exponent ("1e20", "1.5e-7"). A NaN
// or an infinite value gives "null".
std::string json_double(double value);

}  // namespace velmora::db
