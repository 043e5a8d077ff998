/*
 * Builds comparison keys from text and matches words on them. normalize_text takes a quick path
 * for ASCII and an ICU path for the rest; both give lower-case text with the blanks trimmed and
 * each run of blanks cut to one space. compact_text, text_words and keyword_in_text start from
 * that key, and for_each_word splits it by is_word_char. The loops over Unicode text depend on
 * next_char both to decode a character and to move the index past it.
 */
#include "velmora/core/text/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>

#include "fatal.hpp"
#include "velmora/core/text/utf8.hpp"

namespace velmora::core {
namespace {

// The static initializer makes the lookup happen once even when threads race to it. ICU owns the
// instance, so it is not deleted here.
const icu::Normalizer2& nfkc() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
        if (U_FAILURE(status) || n == nullptr) {
            detail::stop_process("the NFKC tables of ICU are available");
        }
        return n;
    }();
    return *instance;
}

constexpr bool is_ascii_space(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Characters that become a single blank in a key.
bool is_key_space(char32_t c) {
    // Neither U+200B nor U+FEFF has the Unicode White_Space property, so both must be named next
    // to is_white_space.
    return c == 0x200B || c == 0xFEFF || is_white_space(c);
}

// The key of an ASCII text: no NFKC needed (ASCII is stable under it), one pass, one result.
std::string normalize_ascii(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_ascii_space(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && is_ascii_space(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    // The result is never longer than the trimmed input, so it is written through a pointer and
    // cut to length afterwards. Since both ends are already trimmed, no blank can lead or trail: "
    // Foo \t BAR " becomes "foo bar".
    std::string out(end - begin, '\0');
    char* o = out.data();
    bool space = false;
    for (std::size_t i = begin; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_ascii_space(c)) {
            if (!space) {
                *o++ = ' ';
                space = true;
            }
            continue;
        }
        space = false;
        *o++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

char32_t lower_char(char32_t c) {
    if (c < 0x100) {
        // The Latin-1 capitals lie 0x20 below their small letters, except that 0xD7 is the
        // multiplication sign and has no case.
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
            return c + 0x20;
        }
        return c;
    }
    if (c == 0x130) {
        return U'i';
    }
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string normalize_unicode(std::string_view text) {
    std::string repaired;
    // From here on `text` may point into `repaired`, which is why that string is declared outside
    // the block and lives until the function returns.
    if (!is_valid_utf8(text)) {
        repaired = utf8_lossy(std::string(text));
        text = repaired;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::string composed;
    std::string_view source = text;
    const icu::Normalizer2& n = nfkc();
    if (!n.isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            status) ||
        U_FAILURE(status)) {
        // ICU functions do nothing when they are handed a status that already holds a failure, so
        // one left by the check must be cleared first.
        status = U_ZERO_ERROR;
        composed.reserve(text.size() + text.size() / 2);
        icu::StringByteSink<std::string> sink(&composed);
        n.normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                        nullptr, status);
        // If normalizing fails, `source` still refers to the uncomposed text, and a key is made
        // from that.
        if (U_SUCCESS(status)) {
            source = composed;
        }
    }

    std::string out;
    out.reserve(source.size() + source.size() / 4 + 4);
    std::size_t i = 0;
    while (i < source.size()) {
        const char32_t c = next_char(source, i);
        if (is_key_space(c)) {
            // A blank is kept only after a non-blank, which drops leading ones and shortens runs;
            // at most one is left at the end for the pop after the loop.
            if (!out.empty() && out.back() != ' ') {
                out.push_back(' ');
            }
            continue;
        }
        // Lower-casing follows NFKC so that compatibility forms are folded too: full-width A,
        // U+FF21, is a plain A by now and ends as a.
        append_utf8(out, lower_char(c));
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return std::string(out);  // one exactly sized result
}

// Covers Thai and Lao, the kana, and the CJK ideographs of the basic plane with their
// compatibility block. Hangul is left out, as Korean puts spaces between words.
bool in_unspaced_script(char32_t c) {
    return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool has_unspaced_script(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (in_unspaced_script(next_char(text, i))) {
            return true;
        }
    }
    return false;
}

// Calls `each` with every word of a key, in order, as a view into the key.
template <typename Each>
void for_each_word(std::string_view key, Each each) {
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    while (i < key.size()) {
        // next_char moves `i` past the character, so its start is kept to end a word just before
        // the separator.
        const std::size_t at = i;
        const char32_t c = next_char(key, i);
        if (is_word_char(c)) {
            if (start == std::string_view::npos) {
                start = at;
            }
        } else if (start != std::string_view::npos) {
            each(key.substr(start, at - start));
            start = std::string_view::npos;
        }
    }
    if (start != std::string_view::npos) {
        each(key.substr(start));
    }
}

// Whether `needle` occurs in `hay`, in time linear in both (Knuth-Morris-Pratt).
bool contains_bytes(std::string_view hay, std::string_view needle) {
    if (needle.empty()) {
        return true;
    }
    // border[i] is the length of the longest proper prefix of needle[0..i] that is also its
    // suffix; "abab" gives 0, 0, 1, 2.
    std::vector<std::size_t> border(needle.size(), 0);
    for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && needle[i] != needle[k]) {
            k = border[k - 1];
        }
        if (needle[i] == needle[k]) {
            ++k;
        }
        border[i] = k;
    }
    for (std::size_t i = 0, k = 0; i < hay.size(); ++i) {
        // On a mismatch the matched part shrinks to its border and `i` never moves back, which
        // keeps the search linear. A full match returns at once, so needle[k] stays in range.
        while (k > 0 && hay[i] != needle[k]) {
            k = border[k - 1];
        }
        if (hay[i] == needle[k] && ++k == needle.size()) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_white_space(char32_t c) {
    if (c < 0x80) {
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    }
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

bool is_word_char(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }
    const auto ch = static_cast<UChar32>(c);
    // The Alphabetic property also takes in many vowel signs that are marks and not letters, so
    // words written with them are not split there.
    if (u_hasBinaryProperty(ch, UCHAR_ALPHABETIC)) {
        return true;
    }
    const auto type = u_charType(ch);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t i = begin;
        if (!is_white_space(next_char(text, i))) {
            break;
        }
        begin = i;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        const std::size_t start = std::max(begin, char_start_before(text, end));
        std::size_t i = start;
        // The decoded character must end exactly at `end`. If it does not, the tail is not one
        // whole character and trimming stops there.
        if (!is_white_space(next_char(text, i)) || i != end) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string lowercase_first(std::string_view text) {
    // Empty text and text that starts with an ill-formed sequence both give 0 and are returned
    // unchanged.
    const std::size_t first = text.empty() ? 0 : utf8_sequence_length(text, 0);
    if (first == 0) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 4);
    // A string conversion is used here, unlike in lower_char, because one character may become
    // several: U+0130 gives i and a combining dot. The root locale keeps the result independent of
    // the locale the process runs in.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(first)))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    out.append(text.substr(first));
    return out;
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        next_char(text, i);
        ++count;
    }
    return count;
}

std::string normalize_text(std::string_view text) {
    // Both branches would give ASCII text the same key, so a change to the rules of one has to be
    // made in the other as well.
    if (is_ascii(text)) {
        return normalize_ascii(text);
    }
    return normalize_unicode(text);
}

std::string compact_text(std::string_view text) {
    std::string key = normalize_text(text);
    // The key holds no other blank than ' ', so erasing that one character is enough.
    std::erase(key, ' ');
    return key;
}

std::vector<std::string> text_words(std::string_view text) {
    const std::string key = normalize_text(text);
    std::vector<std::string> words;
    // The views point into the local key, so each word is copied out before the key goes away.
    for_each_word(key, [&words](std::string_view word) { words.emplace_back(word); });
    return words;
}

// Tells whether each word of the keyword is in the text, in any order: "red shoe" matches "Shoes,
// red". A keyword without a single word character matches nothing. If a word is missing, a keyword
// in a script written without spaces is looked for once more as a plain substring.
bool keyword_in_text(std::string_view keyword, std::string_view text) {
    const std::string keyword_key = normalize_text(keyword);
    std::vector<std::string_view> wanted;
    for_each_word(keyword_key, [&wanted](std::string_view word) { wanted.push_back(word); });
    if (wanted.empty()) {
        return false;
    }
    std::string text_key = normalize_text(text);
    // Each text word is looked up once in a set, so the cost is linear in both word counts.
    std::unordered_set<std::string_view> present;
    for_each_word(text_key, [&present](std::string_view t) { present.insert(t); });
    std::size_t missing = wanted.size();
    std::string plural;
    for (std::string_view k : wanted) {
        // A final s is forgiven both ways: "shoe" finds "shoes" and "shoes" finds "shoe", but
        // "box" does not find "boxes".
        plural.assign(k).push_back('s');
        const bool found =
            present.contains(k) || present.contains(plural) ||
            (k.size() > 1 && k.back() == 's' && present.contains(k.substr(0, k.size() - 1)));
        if (!found) {
            break;
        }
        --missing;
    }
    if (missing == 0) {
        return true;
    }
    // A run of ideographs is a single word to for_each_word, so a keyword inside a longer run can
    // be found only by the substring search.
    if (!has_unspaced_script(keyword)) {
        return false;
    }
    std::string compact_keyword = keyword_key;
    std::erase(compact_keyword, ' ');
    // This shifts the bytes that the views in `present` point into, so the set must not be read
    // from here on.
    std::erase(text_key, ' ');
    return contains_bytes(text_key, compact_keyword);
}

}  // namespace velmora::core
