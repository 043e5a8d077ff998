/*
 * Converts stores and platforms to and from their text names and reads them from JSON values. A
 * JSON read goes through one template, which passes the string, or the single key of an object, to
 * the matching from-text function. That function returns the enum value or an "unknown variant"
 * message, and a bad JSON shape gets its own message through the same `std::expected`.
 */
#include "velmora/core/store.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace velmora::core {
namespace {

// How the JSON reader names a value it did not expect.
std::string describe_unexpected(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "unit value";
        case nlohmann::json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        // The JSON library parses negative integers as signed and the others as unsigned, so each
        // kind is read in its own 64-bit type and large values keep their digits.
        case nlohmann::json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: {
            const double d = value.get<double>();
            std::string text = fmt::format("{}", d);
            // fmt prints 3.0 as "3", which would read like an integer, so ".0" is added. Text such
            // as "1.5" or "1e+20" already shows that it is a float.
            if (std::isfinite(d) && text.find_first_of(".eE") == std::string::npos) {
                text += ".0";
            }
            return fmt::format("floating point `{}`", text);
        }
        case nlohmann::json::value_t::string:
            return fmt::format("string {}", value.dump());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "unexpected value";
    }
}

// Accepts a plain string or an object with that string as its only key and null as its value:
// "ios" and {"ios": null} give the same result. The key is judged before the value, so {"web": 1}
// reports an unknown variant, while {"ios": 1} reports "invalid type: integer `1`, expected unit".
template <typename T, typename FromText>
std::expected<T, std::string> read_variant(const nlohmann::json& value, FromText from_text) {
    if (value.is_string()) {
        return from_text(value.get_ref<const std::string&>());
    }
    if (value.is_object()) {
        // An empty object is refused here too, so `begin()` below refers to a real member.
        if (value.size() != 1) {
            return std::unexpected(
                std::string("invalid value: map, expected map with a single key"));
        }
        const auto item = value.begin();
        auto parsed = from_text(item.key());
        if (!parsed) {
            return parsed;
        }
        if (!item.value().is_null()) {
            return std::unexpected(
                fmt::format("invalid type: {}, expected unit", describe_unexpected(item.value())));
        }
        return parsed;
    }
    return std::unexpected(
        fmt::format("invalid type: {}, expected string or map", describe_unexpected(value)));
}

}  // namespace

std::string_view store_text(Store store) {
    return store == Store::play ? "play" : "ios";
}

std::string_view platform_text(Platform platform) {
    switch (platform) {
        case Platform::ipad:
            return "ipad";
        case Platform::mac:
            return "mac";
        case Platform::iphone:
            // Leaves the switch for the shared return at the end, which also answers for a value
            // that no case names.
            break;
    }
    return "iphone";
}

// The match is exact and case-sensitive: "iOS" gives nullopt.
std::optional<Store> parse_store(std::string_view text) {
    if (text == "ios") {
        return Store::ios;
    }
    if (text == "play") {
        return Store::play;
    }
    return std::nullopt;
}

std::optional<Platform> parse_platform(std::string_view text) {
    if (text == "iphone") {
        return Platform::iphone;
    }
    if (text == "ipad") {
        return Platform::ipad;
    }
    if (text == "mac") {
        return Platform::mac;
    }
    return std::nullopt;
}

// The names listed in the message are written out by hand and must be kept in step with
// `parse_store`.
std::string store_unknown_variant(std::string_view text) {
    return fmt::format("unknown variant `{}`, expected `ios` or `play`", text);
}

std::string device_unknown_variant(std::string_view text) {
    return fmt::format("unknown variant `{}`, expected one of `iphone`, `ipad`, `mac`", text);
}

std::expected<Store, std::string> store_from_text(std::string_view text) {
    if (auto store = parse_store(text)) {
        return *store;
    }
    return std::unexpected(store_unknown_variant(text));
}

std::expected<Platform, std::string> platform_from_text(std::string_view text) {
    if (auto platform = parse_platform(text)) {
        return *platform;
    }
    return std::unexpected(device_unknown_variant(text));
}

std::expected<Store, std::string> read_store_value(const nlohmann::json& value) {
    return read_variant<Store>(value, store_from_text);
}

std::expected<Platform, std::string> read_platform_value(const nlohmann::json& value) {
    return read_variant<Platform>(value, platform_from_text);
}

}  // namespace velmora::core
