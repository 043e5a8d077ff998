/*
 * Looks up values in parsed JSON by a pointer such as "/1/2", going one token deeper on each turn
 * of the loop. A step that does not fit the data gives null, so callers can probe uncertain shapes
 * without exceptions. The results point into the given JSON and hold only while it lives
 * unchanged.
 */
#include "velmora/stores/read/json_pointer.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace velmora::stores {
namespace {

// An array index token: digits only, no leading zero unless it is "0".
bool array_index(std::string_view token, std::size_t size, std::size_t& index) {
    if (token.empty() || (token.size() > 1 && token.front() == '0')) {
        return false;
    }
    std::size_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::size_t>(c - '0');
        // Stopping as soon as the value reaches size also keeps the multiplication from
        // overflowing on a long run of digits.
        if (value >= size) {  // it only grows with more digits
            return false;
        }
    }
    index = value;
    return true;
}

std::string unescape_token(std::string_view token) {
    std::string out;
    out.reserve(token.size());
    // "~1" to "/" first, then "~0" to "~": "~01" stays "~1".
    for (std::size_t i = 0; i < token.size(); ++i) {
        // For "~01" this pass finds no "~1" and copies all three characters; the second pass turns
        // "~0" into "~" and gives "~1". In the reverse order the result would be "/".
        if (token[i] == '~' && i + 1 < token.size() && token[i + 1] == '1') {
            out += '/';
            ++i;
        } else {
            out += token[i];
        }
    }
    std::string result;
    result.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '~' && i + 1 < out.size() && out[i + 1] == '0') {
            result += '~';
            ++i;
        } else {
            result += out[i];
        }
    }
    return result;
}

}  // namespace

const nlohmann::json* resolve_pointer(const nlohmann::json& root, std::string_view pointer) {
    // The empty pointer means the whole document; any other must start with "/".
    if (pointer.empty()) {
        return &root;
    }
    if (pointer.front() != '/') {
        return nullptr;
    }
    const nlohmann::json* at = &root;
    std::size_t pos = 1;
    while (true) {
        std::size_t end = pointer.find('/', pos);
        std::string_view raw =
            pointer.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (at->is_object()) {
            // Most keys have no "~" and are looked up straight from the pointer's text, without
            // building a string.
            auto it = raw.find('~') == std::string_view::npos ? at->find(raw)
                                                              : at->find(unescape_token(raw));
            if (it == at->end()) {
                return nullptr;
            }
            at = &*it;
        } else if (at->is_array()) {
            std::size_t index = 0;
            // The index is checked before use, because operator[] on a const array does not check
            // its range.
            if (!array_index(raw, at->size(), index)) {
                return nullptr;
            }
            at = &(*at)[index];
        } else {
            // Tokens remain but the value is a scalar or null, so there is nothing to go into.
            return nullptr;
        }
        if (end == std::string_view::npos) {
            return at;
        }
        pos = end + 1;
    }
}

// Gives null both for a missing value and for one that is not a string, so callers need a single
// test.
const std::string* string_at(const nlohmann::json& root, std::string_view pointer) {
    const nlohmann::json* value = resolve_pointer(root, pointer);
    if (value == nullptr || !value->is_string()) {
        return nullptr;
    }
    return &value->get_ref<const std::string&>();
}

}  // namespace velmora::stores
