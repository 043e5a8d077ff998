/*
 * Turns a text into one CSV cell, quoting it where needed and putting an apostrophe before text
 * that a spreadsheet could take for a formula.
 */
#include "velmora/core/text/csv.hpp"

namespace velmora::core {
namespace {

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// The whole text must be a number: "+1.5e3", ".5" and "5." pass, while "", "-", "1e" and "1 " do
// not.
bool is_plain_decimal(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < n && is_digit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && is_digit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        std::size_t exponent = 0;
        while (i < n && is_digit(text[i])) {
            ++i;
            ++exponent;
        }
        if (exponent == 0) {
            return false;
        }
    }
    return i == n;
}

std::string csv_cell(std::string_view text) {
    bool guard = false;
    if (!text.empty()) {
        const char first = text.front();
        // Signed numbers stay as they are: "-5" is unchanged, but "-5+A1" becomes "'-5+A1".
        guard = (first == '+' || first == '-' || first == '=' || first == '@' || first == '\t' ||
                 first == '\r') &&
                !is_plain_decimal(text);
    }
    const bool quote = text.find_first_of("\",;\n\r") != std::string_view::npos;
    std::string cell;
    cell.reserve(text.size() + (guard ? 1 : 0) + (quote ? 2 : 0));
    if (quote) {
        cell.push_back('"');
    }
    if (guard) {
        // Goes inside the quotes so that it is the first character once the cell is read: "=a,b"
        // is written as "'=a,b" within quotes.
        cell.push_back('\'');
    }
    for (const char c : text) {
        // Quotes are doubled only in quoted cells, since a quote in the text also sets `quote`.
        if (c == '"') {
            cell.push_back('"');
        }
        cell.push_back(c);
    }
    if (quote) {
        cell.push_back('"');
    }
    return cell;
}

}  // namespace velmora::core
