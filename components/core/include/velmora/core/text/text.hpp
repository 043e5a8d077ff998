#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

// The comparison key of a text: NFKC, then every run of white space (and U+200B, U+FEFF) becomes
// one blank, every character is lower-cased on its own (no final sigma, no language rules, U+0130
// becomes "i"), and the blanks at both ends are removed. Two keyword texts are the same keyword
// exactly when their keys are equal byte for byte.
std::string normalize_text(std::string_view text);

// The key of a text with every blank removed.
std::string compact_text(std::string_view text);

// The words of a text's key in text order, repeats kept: maximal runs of Alphabetic characters,
// numbers (Nd, Nl, No) and "_".
std::vector<std::string> text_words(std::string_view text);

// True when every word of the keyword occurs in the text (also with a plural "s" on either side);
// for keywords in scripts written without spaces, also when the compact keyword is a substring of
// the compact text.
bool keyword_in_text(std::string_view keyword, std::string_view text);

// Unicode White_Space.
bool is_white_space(char32_t c);

// A character that belongs to a word: Alphabetic, a number (Nd, Nl, No) or "_".
bool is_word_char(char32_t c);

// The text with the white space (is_white_space) at both ends removed.
std::string_view trim_white_space(std::string_view text);

// The text with its first character replaced by its full Unicode lower-case mapping (which may
// be longer: "İ" becomes "i̇"); the rest unchanged byte for byte. Empty, or with an ill-formed
// first character, it stays as it is.
std::string lowercase_first(std::string_view text);

// The number of Unicode scalar values of a UTF-8 text (an ill-formed byte counts as one).
std::size_t scalar_count(std::string_view text);

}  // namespace velmora::core
