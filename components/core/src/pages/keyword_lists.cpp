/*
 * Makes keyword lists in two ways: `starter_keywords` derives ideas from a name and a subtitle,
 * and `split_keyword_list` takes apart a list typed as text. Both cut the text at separator
 * characters with `cut`, work on each piece alone, and drop repeats while keeping the order of
 * first appearance.
 */
#include "velmora/core/pages/keyword_lists.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "velmora/core/text/text.hpp"
#include "velmora/core/text/utf8.hpp"

namespace velmora::core {
namespace {

constexpr std::size_t longest_keyword = 100;

// Compared byte for byte, so a word matches only in exactly this lower-case spelling.
constexpr std::array<std::string_view, 50> stop_words{
    "a",         "an",  "and",  "the", "of",  "for",      "to",  "in",   "on",   "with",
    "your",      "you", "my",   "by",  "or",  "is",       "it",  "at",   "from", "app",
    "apps",      "und", "der",  "die", "das", "f\u00FCr", "mit", "de",   "la",   "le",
    "les",       "et",  "pour", "y",   "el",  "en",       "con", "para", "ve",   "ile",
    "i\u00E7in", "bir", "e",    "o",   "di",  "il",       "per", "do",   "da",   "com"};

bool is_stop_word(std::string_view word) {
    return std::ranges::find(stop_words, word) != stop_words.end();
}

bool is_name_separator(char32_t c) {
    switch (c) {
        case U':':
        case U'-':
        case U'|':
        case U',':
        case U'&':
        case U'.':
        case U'!':
        case U'+':
        case U'/':
        case 0x00B7:
        case 0x2013:
        case 0x2014:
            return true;
        default:
            return false;
    }
}

bool is_list_separator(char32_t c) {
    switch (c) {
        case U',':
        case U';':
        case U'\n':
        case U'\r':
        case U'\t':
        case 0xFF0C:
        case 0x3001:
        case 0x060C:
            return true;
        default:
            return false;
    }
}

// Cuts a text at every character for which `is_separator` holds; pieces may be empty.
template <typename Pred>
std::vector<std::string_view> cut(std::string_view text, Pred is_separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // `next_char` moves `i` past the character, so its start is kept to end the piece before
        // the separator.
        const std::size_t at = i;
        if (is_separator(next_char(text, i))) {
            pieces.push_back(text.substr(start, at - start));
            start = i;
        }
    }
    // The rest is added even when empty, so the result has at least one piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

// The words photo, editor, pro give "photo editor", "photo", "editor pro", "editor", "pro" and
// last "photo editor pro". Stop words are left out and also break pairs, so words on either side
// of one are not joined.
void ideas_of_piece(std::string_view piece, std::vector<std::string>& ideas) {
    const std::vector<std::string> w = text_words(piece);
    const std::size_t n = w.size();
    for (std::size_t i = 0; i < n; ++i) {
        const bool stop = is_stop_word(w[i]);
        if (i + 1 < n && !stop && !is_stop_word(w[i + 1])) {
            ideas.push_back(w[i] + ' ' + w[i + 1]);
        }
        // Counts characters, not bytes. A shorter word is not an idea alone but can still be part
        // of a pair.
        if (!stop && scalar_count(w[i]) >= 3) {
            ideas.push_back(w[i]);
        }
    }
    // Only a piece of exactly three words is offered whole; longer ones give just pairs and single
    // words.
    if (n == 3 && std::ranges::none_of(w, is_stop_word)) {
        ideas.push_back(w[0] + ' ' + w[1] + ' ' + w[2]);
    }
}

// Runs of white space become one blank; both ends are trimmed.
std::string clean_piece(std::string_view piece) {
    std::string out;
    out.reserve(piece.size());
    bool pending_blank = false;
    std::size_t i = 0;
    while (i < piece.size()) {
        const std::size_t at = i;
        const char32_t c = next_char(piece, i);
        if (is_white_space(c)) {
            // A blank is only noted here and written before the next visible character, so blanks
            // at either end never reach the output.
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) {
            out.push_back(' ');
            pending_blank = false;
        }
        out.append(piece.substr(at, i - at));
    }
    return out;
}

}  // namespace

std::vector<std::string> starter_keywords(std::string_view name, std::string_view subtitle) {
    std::vector<std::string> ideas;
    for (const std::string_view text : {name, subtitle}) {
        for (const std::string_view piece : cut(text, is_name_separator)) {
            ideas_of_piece(piece, ideas);
        }
    }
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    for (std::string& idea : ideas) {
        // The set stores its own copy, so the idea can still be moved into the result.
        if (seen.insert(idea).second) {
            unique.push_back(std::move(idea));
        }
    }
    return unique;
}

std::vector<std::string> split_keyword_list(std::string_view text) {
    std::vector<std::string> keywords;
    std::unordered_set<std::string> keys;
    for (const std::string_view piece : cut(text, is_list_separator)) {
        std::string cleaned = clean_piece(piece);
        // Empty pieces, as from two commas in a row, and pieces of more than 100 characters are
        // dropped without notice.
        if (cleaned.empty() || scalar_count(cleaned) > longest_keyword) {
            continue;
        }
        // Repeats are judged by the normalized form, but the list keeps the first spelling as
        // cleaned.
        if (keys.insert(normalize_text(cleaned)).second) {
            keywords.push_back(std::move(cleaned));
        }
    }
    return keywords;
}

}  // namespace velmora::core
