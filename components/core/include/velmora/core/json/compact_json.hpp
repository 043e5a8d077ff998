#pragma once

#include <string>
#include <string_view>

namespace velmora::core {

// Appends `text` as a JSON string: only the quotation mark, the backslash and the control
// characters are escaped (\b \t \n \f \r, else \u00xx in lower case); other characters are
// written as UTF-8 (invalid UTF-8 bytes become U+FFFD so that the text always reads back).
void append_json_string(std::string& out, std::string_view text);

// The shortest decimal form of a finite double that reads back to the same value; a whole value
// keeps a fraction digit ("4.0"), large and small ones use an exponent ("1e20", "1.5e-7"). A NaN
// or an infinite value gives "null".
std::string json_double(double value);

}  // namespace velmora::core
