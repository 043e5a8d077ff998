/*
 * Writes a map of keys and names as one flat JSON object of strings and reads such text back,
 * refusing any other shape.
 */
#include "velmora/db/developers.hpp"

#include <nlohmann/json.hpp>

#include "velmora/db/app_info.hpp"

namespace velmora::db {

std::string developer_keys_json(const DeveloperKeys& keys) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, name] : keys) {
        // The comma goes before an entry, not after it, so an empty map gives {} and two entries
        // give {"a":"x","b":"y"}.
        if (!first)
            out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_json_string(out, name);
    }
    out += '}';
    return out;
}

std::expected<DeveloperKeys, std::string> parse_developer_keys(std::string_view text) {
    try {
        auto j = nlohmann::json::parse(text);
        if (!j.is_object())
            return std::unexpected("the stored app list is not a JSON object");
        DeveloperKeys keys;
        for (const auto& [key, value] : j.items()) {
            if (!value.is_string())
                return std::unexpected("the stored app list holds a value that is not a text");
            keys[key] = value.get<std::string>();
        }
        return keys;
    } catch (const nlohmann::json::exception& e) {
        // parse throws on malformed text; the caller gets the parser's message as an error value
        // instead.
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace velmora::db
