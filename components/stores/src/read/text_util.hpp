#pragma once

// Small text and JSON helpers shared by the store readers (private to the component).

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/stores/http/store_error.hpp"

namespace velmora::stores {

// Replaces every occurrence of `from` (not empty) by `to`, left to right, in one pass.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Only the digits 0 to 9 (the empty text included).
bool all_ascii_digits(std::string_view text);

// The text without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);

// A JSON string that is not empty after trimming: the trimmed text; else none.
std::optional<std::string> non_empty_trimmed(const nlohmann::json* value);

// A JSON string that is not empty: the text unchanged; else none.
std::optional<std::string> non_empty_text(const nlohmann::json* value);

// The member of an object, or null when the value is no object or has no such member.
const nlohmann::json* member(const nlohmann::json* value, std::string_view key);

// A JSON integer that is not negative.
std::optional<std::uint64_t> unsigned_integer(const nlohmann::json* value);

// An unsigned decimal number with at most one leading "+", no blanks, within `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// The JSON document of a text, read with the nesting limit of all outside JSON, or the reader's
// message on failure (naming line and column for a syntax error; "recursion limit exceeded" for
// a text nested too deep).
bool parse_json(std::string_view text, nlohmann::json& out, std::string& error);

// Calls `visit` on every array inside `value` (the value itself included), depth first and in
// item order; `visit` answers whether to look inside the array it was given. Keeps a stack of its
// own, so deep nesting cannot exhaust the thread's stack.
template <typename Visit>
void visit_arrays(const nlohmann::json& value, Visit visit) {
    std::vector<const nlohmann::json*> stack{&value};
    while (!stack.empty()) {
        const nlohmann::json* at = stack.back();
        stack.pop_back();
        if (!at->is_array() || !visit(*at)) {
            continue;
        }
        for (auto it = at->rbegin(); it != at->rend(); ++it) {
            if (it->is_array()) {
                stack.push_back(&*it);
            }
        }
    }
}

// An App Store feed answer (top charts, customer reviews): the JSON document, which must be an
// object with a member "feed". `Unreadable` with the JSON reader's message, or "no feed".
StoreResult<nlohmann::json> parse_feed(std::string_view body);

// The entries of a feed document: `entry_list` of the feed's "entry" when the feed is an object.
std::vector<const nlohmann::json*> feed_entries(const nlohmann::json& document);

}  // namespace velmora::stores
