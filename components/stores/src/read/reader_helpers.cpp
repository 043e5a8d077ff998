/*
 * Rewrites store text and JSON into plainer forms: artwork addresses of a chosen size,
 * form-encoded query values, text without HTML entities and a uniform list of feed entries. The
 * text functions build new strings and leave their input alone, while the entry list only points
 * into the JSON it was given. An artwork address in no known form comes back unchanged, not as an
 * error.
 */
#include "velmora/stores/read/reader_helpers.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "read/text_util.hpp"

namespace velmora::stores {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Where the size part of an image address starts: the leftmost "/" from which the rest of the
// text is /\d+x\d+(bb|w)?(-\d+)?\.(jpg|png|webp)$. Written out by hand because it runs for every
// icon and screenshot of an answer.
std::optional<std::size_t> artwork_size_start(std::string_view s) {
    // A failed match moves on to the next slash: in "a/1x2/300x300bb.jpg" the slash at 1 fails on
    // the "/" after "1x2", and the slash at 5 is returned.
    for (std::size_t slash = s.find('/'); slash != std::string_view::npos;
         slash = s.find('/', slash + 1)) {
        std::size_t i = slash + 1;
        auto digits = [&] {
            std::size_t from = i;
            while (i < s.size() && is_digit(s[i])) {
                ++i;
            }
            return i > from;
        };
        if (!digits() || i >= s.size() || s[i] != 'x') {
            continue;
        }
        ++i;
        if (!digits()) {
            continue;
        }
        if (s.substr(i, 2) == "bb") {
            i += 2;
        } else if (i < s.size() && s[i] == 'w') {
            ++i;
        }
        if (i < s.size() && s[i] == '-') {
            ++i;
            if (!digits()) {
                continue;
            }
        }
        if (i >= s.size() || s[i] != '.') {
            continue;
        }
        std::string_view ext = s.substr(i + 1);
        if (ext == "jpg" || ext == "png" || ext == "webp") {
            return slash;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string artwork_url(std::string_view image, int width, int height) {
    if (image.find("{w}x{h}") != std::string_view::npos) {
        std::string out(image);
        replace_all(out, "{w}", fmt::to_string(width));
        replace_all(out, "{h}", fmt::to_string(height));
        replace_all(out, "{c}", "bb");
        replace_all(out, "{f}", "jpg");
        return out;
    }
    auto start = artwork_size_start(image);
    if (!start) {
        return std::string(image);
    }
    // Everything from the size on is replaced, extension included: "p/60x60w-80.png" at 100 by 100
    // becomes "p/100x100bb.jpg".
    return fmt::format("{}/{}x{}bb.jpg", image.substr(0, *start), width, height);
}

std::string encode_query(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (char ch : value) {
        // The shift and mask below index `hex`, so the byte must not be negative. A two-byte "é"
        // (C3 A9) becomes "%C3%A9".
        auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string decode_entities(std::string_view text) {
    std::string out(text);
    if (out.find('&') == std::string::npos) {
        return out;
    }
    replace_all(out, "&lt;", "<");
    replace_all(out, "&gt;", ">");
    replace_all(out, "&quot;", "\"");
    replace_all(out, "&#39;", "'");
    replace_all(out, "&#34;", "\"");
    replace_all(out, "&apos;", "'");
    replace_all(out, "&nbsp;", " ");
    // The ampersand comes last so that text is decoded only once: "&amp;lt;" ends as "&lt;",
    // whereas decoding it first would give "<".
    replace_all(out, "&amp;", "&");
    return out;
}

// A lone value counts as a list of one, and null or absent as none. The pointers are valid only
// while `value` lives unchanged.
std::vector<const nlohmann::json*> entry_list(const nlohmann::json* value) {
    std::vector<const nlohmann::json*> entries;
    if (value == nullptr || value->is_null()) {
        return entries;
    }
    if (value->is_array()) {
        entries.reserve(value->size());
        for (const auto& item : *value) {
            entries.push_back(&item);
        }
        return entries;
    }
    entries.push_back(value);
    return entries;
}

}  // namespace velmora::stores
