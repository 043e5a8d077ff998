#include "velmora/stores/apple/page_reviews.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/core/text/utf8.hpp"

namespace velmora::stores {
namespace {

// How a top-level member's value was written.
enum class Token : std::uint8_t { String, Number, Other };

struct Member {
    std::string_view key;    // raw, with its quotes
    std::string_view value;  // raw
    Token token = Token::Other;
};

constexpr std::size_t failed = std::string_view::npos;

// Reads the review objects of a page. Each object is checked against the JSON grammar by a scan
// that needs no parse tree. The objects are scanned from the last marker to the first: when the
// scan of one object meets another marker where a value may start, the value there is the same
// object as that marker's own (JSON values do not depend on what precedes them), so the scan
// takes that marker's result and jumps to its end instead of reading it again. A marker met
// inside a string always ends that string and breaks the grammar there. So every character is
// scanned at most once.
class ReviewScanner {
  public:
    explicit ReviewScanner(std::string_view page) : text_(page) {
        for (std::size_t at = page.find(review_marker); at != std::string_view::npos;
             at = page.find(review_marker, at + review_marker.size())) {
            markers_.push_back(at);
        }
        ends_.assign(markers_.size(), failed);
    }

    std::vector<StoreReview> reviews() {
        std::vector<std::optional<StoreReview>> found(markers_.size());
        for (std::size_t k = markers_.size(); k-- > 0;) {
            std::vector<Member> members;
            ends_[k] = scan_object(k, members);
            if (ends_[k] != failed) {
                found[k] = review_of(members);
            }
        }
        std::vector<StoreReview> reviews;
        std::unordered_set<std::string> seen;
        for (auto& review : found) {
            if (review && seen.insert(review->key).second) {
                reviews.push_back(std::move(*review));
            }
        }
        return reviews;
    }

  private:
    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    void skip_blanks(std::size_t& i) const {
        while (i < text_.size() && blank(text_[i])) {
            ++i;
        }
    }

    // The end of the string token starting at text_[i] == '"', or failed. Kept out of line: the
    // object scan that calls it is faster as a loop of its own (measured by the stores' readers
    // benchmark).
    [[gnu::noinline]] std::size_t scan_string(std::size_t i) const {
        const auto* s = reinterpret_cast<const std::uint8_t*>(text_.data());
        const std::size_t n = text_.size();
        ++i;
        while (i < n) {
            auto c = s[i];
            if (c == '"') {
                return i + 1;
            }
            if (c < 0x20) {
                return failed;
            }
            if (c == '\\') {
                if (i + 1 >= n) {
                    return failed;
                }
                char e = text_[i + 1];
                if (e == 'u') {
                    if (i + 6 > n || !hex(text_[i + 2]) || !hex(text_[i + 3]) ||
                        !hex(text_[i + 4]) || !hex(text_[i + 5])) {
                        return failed;
                    }
                    i += 6;
                } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                           e == 'r' || e == 't') {
                    i += 2;
                } else {
                    return failed;
                }
                continue;
            }
            if (c < 0x80) {
                ++i;
                continue;
            }
            // A UTF-8 sequence must be well formed.
            const std::size_t length = core::utf8_sequence_length(text_, i);
            if (length == 0) {
                return failed;
            }
            i += length;
        }
        return failed;
    }

    std::size_t scan_number(std::size_t i) const {
        const std::size_t n = text_.size();
        if (i < n && text_[i] == '-') {
            ++i;
        }
        if (i >= n || !digit(text_[i])) {
            return failed;
        }
        if (text_[i] == '0') {
            ++i;
        } else {
            while (i < n && digit(text_[i])) {
                ++i;
            }
        }
        if (i < n && text_[i] == '.') {
            ++i;
            if (i >= n || !digit(text_[i])) {
                return failed;
            }
            while (i < n && digit(text_[i])) {
                ++i;
            }
        }
        if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
            ++i;
            if (i < n && (text_[i] == '+' || text_[i] == '-')) {
                ++i;
            }
            if (i >= n || !digit(text_[i])) {
                return failed;
            }
            while (i < n && digit(text_[i])) {
                ++i;
            }
        }
        return i;
    }

    // The result of an already scanned marker at `at`, if a marker lies exactly there.
    std::optional<std::size_t> marker_at(std::size_t at, std::size_t& next) const {
        while (next < markers_.size() && markers_[next] < at) {
            ++next;
        }
        if (next < markers_.size() && markers_[next] == at) {
            return ends_[next];
        }
        return std::nullopt;
    }

    // Scans the object of marker k; answers its end, or failed. Fills the top-level members.
    std::size_t scan_object(std::size_t k, std::vector<Member>& members) {
        enum class Expect : std::uint8_t {
            Value,
            ValueOrClose,
            KeyOrClose,
            Key,
            Colon,
            CommaOrClose
        };
        const std::size_t n = text_.size();
        std::vector<char> open{'{'};
        std::size_t i = markers_[k] + 1;
        std::size_t next = k + 1;  // markers after this one: all scanned already
        Expect expect = Expect::KeyOrClose;
        std::string_view key;  // the last key of the top object
        while (true) {
            skip_blanks(i);
            if (i >= n) {
                return failed;
            }
            char c = text_[i];
            const bool top = open.size() == 1;
            switch (expect) {
                case Expect::KeyOrClose:
                case Expect::Key:
                    if (c == '}' && expect == Expect::KeyOrClose) {
                        open.pop_back();
                        ++i;
                        break;
                    }
                    if (c != '"') {
                        return failed;
                    }
                    {
                        std::size_t end = scan_string(i);
                        if (end == failed) {
                            return failed;
                        }
                        if (top) {
                            key = text_.substr(i, end - i);
                        }
                        i = end;
                    }
                    expect = Expect::Colon;
                    continue;
                case Expect::Colon:
                    if (c != ':') {
                        return failed;
                    }
                    ++i;
                    expect = Expect::Value;
                    continue;
                case Expect::CommaOrClose:
                    if (c == ',') {
                        ++i;
                        expect = open.back() == '{' ? Expect::Key : Expect::Value;
                        continue;
                    }
                    if ((c == '}' && open.back() == '{') || (c == ']' && open.back() == '[')) {
                        open.pop_back();
                        ++i;
                        break;
                    }
                    return failed;
                case Expect::ValueOrClose:
                case Expect::Value: {
                    if (c == ']' && expect == Expect::ValueOrClose) {
                        open.pop_back();
                        ++i;
                        break;
                    }
                    const std::size_t from = i;
                    Token token = Token::Other;
                    if (c == '{') {
                        if (auto end = marker_at(i, next)) {
                            if (*end == failed) {
                                return failed;
                            }
                            i = *end;
                        } else {
                            open.push_back('{');
                            ++i;
                            expect = Expect::KeyOrClose;
                            continue;
                        }
                    } else if (c == '[') {
                        open.push_back('[');
                        ++i;
                        expect = Expect::ValueOrClose;
                        continue;
                    } else if (c == '"') {
                        i = scan_string(i);
                        token = Token::String;
                    } else if (c == '-' || digit(c)) {
                        i = scan_number(i);
                        token = Token::Number;
                    } else if (text_.substr(i, 4) == "true" || text_.substr(i, 4) == "null") {
                        i += 4;
                    } else if (text_.substr(i, 5) == "false") {
                        i += 5;
                    } else {
                        return failed;
                    }
                    if (i == failed) {
                        return failed;
                    }
                    if (top) {
                        members.push_back({key, text_.substr(from, i - from), token});
                    }
                    break;
                }
            }
            // A value or a container has just been completed.
            if (open.empty()) {
                return i;
            }
            if (open.size() == 1 && expect != Expect::Value) {
                // A container member of the top object closed: record it as such.
                members.push_back({key, {}, Token::Other});
            }
            expect = Expect::CommaOrClose;
        }
    }

    static std::optional<std::string> decoded(const Member* m) {
        if (m == nullptr || m->token != Token::String) {
            return std::nullopt;
        }
        // The scan has checked the string; without escapes its text is what lies between quotes.
        if (m->value.find('\\') == std::string_view::npos) {
            return std::string(m->value.substr(1, m->value.size() - 2));
        }
        auto value = core::parse_json_value(m->value);
        if (!value || !value->is_string()) {
            return std::nullopt;
        }
        return value->get<std::string>();
    }

    static std::optional<StoreReview> review_of(const std::vector<Member>& members) {
        // A key written twice counts with its last value, as a JSON reader reads it.
        auto find = [&](std::string_view key) -> const Member* {
            const Member* found = nullptr;
            for (const auto& m : members) {
                if (m.key.size() == key.size() + 2 && m.key.substr(1, key.size()) == key) {
                    found = &m;
                } else if (m.key.find('\\') != std::string_view::npos && decoded_key(m) == key) {
                    found = &m;
                }
            }
            return found;
        };
        auto id = decoded(find("id"));
        const Member* rating = find("rating");
        if (!id || rating == nullptr || rating->token != Token::Number ||
            rating->value.size() != 1 || rating->value[0] < '1' || rating->value[0] > '5') {
            return std::nullopt;
        }
        StoreReview review;
        review.key = std::move(*id);
        review.stars = static_cast<std::uint8_t>(rating->value[0] - '0');
        review.title = decoded(find("title")).value_or("");
        review.body = decoded(find("contents")).value_or("");
        review.time = decoded(find("date")).value_or("");
        return review;
    }

    static std::string decoded_key(const Member& m) {
        auto value = core::parse_json_value(m.key);
        return value && value->is_string() ? value->get<std::string>() : std::string();
    }

    std::string_view text_;
    std::vector<std::size_t> markers_;
    std::vector<std::size_t> ends_;
};

}  // namespace

std::vector<StoreReview> read_page_reviews(std::string_view page) {
    return ReviewScanner(page).reviews();
}

}  // namespace velmora::stores
