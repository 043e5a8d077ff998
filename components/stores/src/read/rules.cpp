/*
 * Reads the page-reading rules from JSON and lays them over built-in defaults. Each record type
 * has a table of fields that serves two input forms: an object matched by key, or an array matched
 * by position. One template walks the table for all three records, and the "apple" and "play"
 * fields of the outer record call the public readers of the inner ones. The first wrong value ends
 * the read with an error text, so a caller gets a complete record or none.
 */
#include "velmora/stores/read/rules.hpp"

#include <fmt/format.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace velmora::stores {
namespace {

// One field of a record: its JSON key and how to set it from a JSON value (an error text on a
// wrong type).
template <typename T>
struct Field {
    // Only a view, so it must refer to text that outlives the table; the string literals used
    // below do.
    std::string_view key;
    std::function<core::Result<void, std::string>(T&, const nlohmann::json&)> set;
};

// Builds the table entry for a string member. The setter captures the member pointer, not a
// record, so one entry serves every record of the type. A JSON null is not a string and is
// refused, so it cannot be used to ask for the default.
template <typename T>
Field<T> pointer_field(std::string_view key, std::string T::*member) {
    return {key,
            [key, member](T& record, const nlohmann::json& v) -> core::Result<void, std::string> {
                if (!v.is_string()) {
                    return std::unexpected(fmt::format("{}: expected a string", key));
                }
                record.*member = v.get<std::string>();
                return {};
            }};
}

// `record` arrives filled with defaults and is the function's own copy, so a failure halfway
// leaves nothing half-set with the caller. In an object, a missing key keeps its default and an
// unknown key is ignored, since only the table's keys are looked up.
template <typename T>
core::Result<T, std::string> read_record(const nlohmann::json& value, T record,
                                         std::span<const Field<T>> fields, std::string_view form) {
    if (value.is_object()) {
        for (const auto& field : fields) {
            auto it = value.find(field.key);
            if (it == value.end()) {
                continue;
            }
            TRY(field.set(record, *it));
        }
        return record;
    }
    if (value.is_array()) {
        // This check keeps `fields[i]` in range below. A shorter array is fine: ["/a", "/b"] read
        // as Apple paths sets the title and tagline and leaves the other nine at their defaults.
        if (value.size() > fields.size()) {
            return std::unexpected(
                fmt::format("expected {} with at most {} items", form, fields.size()));
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            TRY(fields[i].set(record, value[i]));
        }
        return record;
    }
    return std::unexpected(fmt::format("expected {}", form));
}

// The order is part of the input format, because an array item is matched by its index here.
// Inserting or moving an entry changes the meaning of existing arrays; appending one does not.
const std::vector<Field<ApplePaths>>& apple_fields() {
    static const std::vector<Field<ApplePaths>> fields = {
        pointer_field("title", &ApplePaths::title),
        pointer_field("tagline", &ApplePaths::tagline),
        pointer_field("icon", &ApplePaths::icon),
        pointer_field("description", &ApplePaths::description),
        pointer_field("ratings", &ApplePaths::ratings),
        pointer_field("whatsNew", &ApplePaths::whats_new),
        pointer_field("information", &ApplePaths::information),
        pointer_field("phoneShots", &ApplePaths::phone_shots),
        pointer_field("padShots", &ApplePaths::pad_shots),
        pointer_field("similar", &ApplePaths::similar),
        pointer_field("byDeveloper", &ApplePaths::by_developer),
    };
    return fields;
}

// As with the Apple table, positions matter: item 0 is the title and item 15 the update path.
const std::vector<Field<PlayPaths>>& play_fields() {
    static const std::vector<Field<PlayPaths>> fields = {
        pointer_field("title", &PlayPaths::title),
        pointer_field("installs", &PlayPaths::installs),
        pointer_field("rating", &PlayPaths::rating),
        pointer_field("stars", &PlayPaths::stars),
        pointer_field("ratings", &PlayPaths::ratings),
        pointer_field("developer", &PlayPaths::developer),
        pointer_field("developerId", &PlayPaths::developer_id),
        pointer_field("description", &PlayPaths::description),
        pointer_field("short", &PlayPaths::short_text),
        pointer_field("shots", &PlayPaths::shots),
        pointer_field("category", &PlayPaths::category),
        pointer_field("icon", &PlayPaths::icon),
        pointer_field("tags", &PlayPaths::tags),
        pointer_field("version", &PlayPaths::version),
        pointer_field("whatsNew", &PlayPaths::whats_new),
        pointer_field("updated", &PlayPaths::updated),
    };
    return fields;
}

const std::vector<Field<Rules>>& rules_fields() {
    static const std::vector<Field<Rules>> fields = {
        {"version",
         [](Rules& r, const nlohmann::json& v) -> core::Result<void, std::string> {
             // A JSON value may hold a non-negative integer in signed or unsigned form, so both
             // are accepted. A negative number or a fraction, even 1.0, leaves `n` empty.
             std::optional<std::uint64_t> n;
             if (v.is_number_unsigned()) {
                 n = v.get<std::uint64_t>();
             } else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
                 n = static_cast<std::uint64_t>(v.get<std::int64_t>());
             }
             // The range is checked at 64 bits, before the narrowing cast: 4294967296 is refused
             // here, where the cast alone would turn it into 0.
             if (!n || *n > 0xFFFFFFFFu) {
                 return std::unexpected(
                     std::string("version: expected an integer from 0 to 4294967295"));
             }
             r.version = static_cast<std::uint32_t>(*n);
             return {};
         }},
        pointer_field("appleScriptId", &Rules::apple_script_id),
        pointer_field("appleRoot", &Rules::apple_root),
        {"apple",
         [](Rules& r, const nlohmann::json& v) -> core::Result<void, std::string> {
             // The inner reader starts from its own defaults, so a partial "apple" object is
             // enough. Its error gains a prefix that shows the place, such as "apple: title:
             // expected a string".
             auto paths = read_apple_paths(v);
             if (!paths) {
                 return std::unexpected("apple: " + paths.error());
             }
             r.apple = std::move(*paths);
             return {};
         }},
        pointer_field("playRootKeyTest", &Rules::play_root_key_test),
        {"play",
         [](Rules& r, const nlohmann::json& v) -> core::Result<void, std::string> {
             auto paths = read_play_paths(v);
             if (!paths) {
                 return std::unexpected("play: " + paths.error());
             }
             r.play = std::move(*paths);
             return {};
         }},
    };
    return fields;
}

// Adds the common prefix: "information/items" becomes "/shelfMapping/information/items". `rest`
// must come without a leading slash, or the path would contain two.
std::string shelf(std::string_view rest) {
    return fmt::format("/shelfMapping/{}", rest);
}

}  // namespace

ApplePaths default_apple_paths() {
    return ApplePaths{
        .title = "/title",
        .tagline = "/lockup/developerTagline",
        .icon = "/lockup/icon/template",
        .description = shelf("description/items/0/paragraph/text"),
        .ratings = shelf("productRatings/items/0"),
        .whats_new = shelf("mostRecentVersion/items/0"),
        .information = shelf("information/items"),
        .phone_shots = shelf("product_media_phone_/items"),
        .pad_shots = shelf("product_media_pad_/items"),
        .similar = shelf("similarItems/items"),
        .by_developer = shelf("moreByDeveloper/items"),
    };
}

PlayPaths default_play_paths() {
    return PlayPaths{
        .title = "/0/0",
        .installs = "/13/0",
        .rating = "/51/0/1",
        .stars = "/51/1",
        .ratings = "/51/2/1",
        .developer = "/68/0",
        .developer_id = "/68/2",
        .description = "/72/0/1",
        .short_text = "/73/0/1",
        .shots = "/78/0",
        .category = "/79/0/0",
        .icon = "/95/0/3/2",
        .tags = "/118",
        .version = "/140/0/0/0",
        .whats_new = "/144/1/1",
        .updated = "/145/0/1/0",
    };
}

// Serves both as the base that `read_rules` overlays and as a complete set of rules for use when
// no others are at hand.
Rules default_rules() {
    return Rules{
        .version = 1,
        .apple_script_id = "serialized-server-data",
        .apple_root = "/data/0/data",
        .apple = default_apple_paths(),
        .play_root_key_test = "/1/2/0/0",
        .play = default_play_paths(),
    };
}

core::Result<ApplePaths, std::string> read_apple_paths(const nlohmann::json& value) {
    return read_record<ApplePaths>(value, default_apple_paths(), apple_fields(),
                                   "struct ApplePaths");
}

core::Result<PlayPaths, std::string> read_play_paths(const nlohmann::json& value) {
    return read_record<PlayPaths>(value, default_play_paths(), play_fields(), "struct PlayPaths");
}

// An empty object or empty array is valid input and yields exactly the default rules.
core::Result<Rules, std::string> read_rules(const nlohmann::json& value) {
    return read_record<Rules>(value, default_rules(), rules_fields(), "struct Rules");
}

}  // namespace velmora::stores
