#pragma once

#include <string>
#include <string_view>

namespace velmora::core {

// One CSV cell, ready to be written between commas. A text that a spreadsheet could read as a
// formula (it starts with "+", "-", "=", "@", a tab or a carriage return and is not a plain
// decimal number) gets a leading "'"; a text holding a double quote, comma, semicolon, line feed
// or carriage return is quoted with its double quotes doubled.
std::string csv_cell(std::string_view text);

// True when the whole text is a plain decimal number: an optional sign, digits with an optional
// decimal point (at least one digit before or after it), and an optional exponent ("e" or "E",
// an optional sign, digits). No blanks, no hexadecimal, no "inf" or "nan".
bool is_plain_decimal(std::string_view text);

}  // namespace velmora::core
