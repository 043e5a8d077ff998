#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::core {

// A country code the system knows: two lower-case ASCII letters that are a row of the country
// table (`countries()`). Every storage function that takes a country takes one, so text from a
// user, a file or a peer is checked once, where it comes in, and "US" and "us" name the same
// storefront everywhere below.
//
// The store clients keep their own country rules and take plain text.
class CountryCode {
  public:
    // From text: two ASCII letters in either case whose lower-case form is in the table. Nothing
    // is trimmed. Empty for anything else ("usa", "u", "", "zz", " us").
    static std::optional<CountryCode> from(std::string_view text);

    // A code written in the program, such as `CountryCode("us")`: it must be two lower-case ASCII
    // letters, which the compiler checks. That it is in the table is the writer's promise; the
    // tests of the code that writes it hold it to that.
    consteval CountryCode(const char (&text)[3]) : code_{text[0], text[1], '\0'} {
        if (!is_lower(text[0]) || !is_lower(text[1]) || text[2] != '\0') {
            throw "a country code is two lower-case ASCII letters";
        }
    }

    // The code, two lower-case letters.
    std::string_view text() const { return {code_, 2}; }
    std::string str() const { return std::string(text()); }
    operator std::string_view() const { return text(); }

    friend bool operator==(const CountryCode&, const CountryCode&) = default;
    friend auto operator<=>(const CountryCode& a, const CountryCode& b) {
        return a.text() <=> b.text();
    }

  private:
    struct Checked {};
    CountryCode(Checked, char a, char b) : code_{a, b, '\0'} {}
    static constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

    char code_[3];
};

}  // namespace velmora::core
