#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::stores {

class Url;

// An App Store app: 6 to 12 ASCII digits, and the store country a pasted link named.
struct AppStoreRef {
    std::string id;
    std::optional<std::string> country;

    bool operator==(const AppStoreRef&) const = default;
};

// A Google Play app: a package name, and the store country a pasted link named.
struct GooglePlayRef {
    std::string package;
    std::optional<std::string> country;

    bool operator==(const GooglePlayRef&) const = default;
};

// Anything else: a name to search for (trimmed).
struct TextRef {
    std::string text;

    bool operator==(const TextRef&) const = default;
};

using AppRef = std::variant<AppStoreRef, GooglePlayRef, TextRef>;

// What a text the user typed names: a store link, an App Store id, a Google Play package or a
// name. Nothing for an empty text and for a link that names no app of either store. Sends no
// request.
std::optional<AppRef> parse_app_ref(std::string_view text);

// The form-decoded value of the first query pair of the URL with that (decoded) name.
std::optional<std::string> query_value(const Url& url, std::string_view name);

// The country table's code for a code in any letter case; nothing when there is none.
std::optional<std::string> country_code(std::string_view text);

}  // namespace velmora::stores
