/*
 * Gives the store readers their basic text and JSON steps. The JSON lookups accept null and answer
 * with null or an empty optional, so they can be chained without a check at each step; feed
 * reading is built that way. Parsing reports failure through return values, which `parse_feed`
 * turns into a store error.
 */
#include "read/text_util.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>

#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/stores/read/reader_helpers.hpp"

namespace velmora::stores {

// The result is built apart from the source, so inserted text is not searched again: "aaa" with
// "aa" replaced by "b" gives "ba". `from` must not be empty, because the scan advances by its
// length.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = text.find(from);
    if (pos == std::string::npos) {
        return;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t last = 0;
    while (pos != std::string::npos) {
        out.append(text, last, pos - last);
        out.append(to);
        last = pos + from.size();
        pos = text.find(from, last);
    }
    out.append(text, last);
    text = std::move(out);
}

bool all_ascii_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trim_unicode(std::string_view text) {
    return core::trim_white_space(text);
}

std::optional<std::string> non_empty_trimmed(const nlohmann::json* value) {
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    // The trimmed view points into the JSON value's own string, so it is copied before being
    // returned.
    std::string_view t = trim_unicode(value->get_ref<const std::string&>());
    if (t.empty()) {
        return std::nullopt;
    }
    return std::string(t);
}

std::optional<std::string> non_empty_text(const nlohmann::json* value) {
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    const auto& s = value->get_ref<const std::string&>();
    if (s.empty()) {
        return std::nullopt;
    }
    return s;
}

const nlohmann::json* member(const nlohmann::json* value, std::string_view key) {
    if (value == nullptr || !value->is_object()) {
        return nullptr;
    }
    auto it = value->find(key);
    return it == value->end() ? nullptr : &*it;
}

// Accepts both ways a JSON value can store an integer; a float such as 5.0 gives none.
std::optional<std::uint64_t> unsigned_integer(const nlohmann::json* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        return value->get<std::uint64_t>();
    }
    if (value->is_number_integer()) {
        auto v = value->get<std::int64_t>();
        if (v >= 0) {
            return static_cast<std::uint64_t>(v);
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before it can happen. With `max` 255 and `value` 25, digit 5 passes
        // (25 <= 25) and digit 6 fails (25 > 24). The first test keeps `max - digit` from wrapping
        // below zero.
        if (digit > max || value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// On failure `out` keeps its old value, and on success `error` does.
bool parse_json(std::string_view text, nlohmann::json& out, std::string& error) {
    // With the nesting limit of every outside text; the message is the parser's sentence.
    auto read = core::parse_json_value(text);
    if (!read) {
        error = std::move(read.error().message);
        return false;
    }
    out = std::move(*read);
    return true;
}

StoreResult<nlohmann::json> parse_feed(std::string_view body) {
    nlohmann::json document;
    std::string error;
    if (!parse_json(body, document, error)) {
        return std::unexpected(StoreError::unreadable(std::move(error)));
    }
    // Also catches a document that is no object, as `member` gives null for it.
    if (member(&document, "feed") == nullptr) {
        return std::unexpected(StoreError::unreadable("no feed"));
    }
    return document;
}

// The pointers lead into `document`, which must outlive them. A missing feed or entry gives an
// empty list, and a single entry a list of one.
std::vector<const nlohmann::json*> feed_entries(const nlohmann::json& document) {
    return entry_list(member(member(&document, "feed"), "entry"));
}

}  // namespace velmora::stores
