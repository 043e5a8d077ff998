/*
 * Translates stores and platforms between enum values, text names and JSON values, returning
 * failures as messages in a `Result`. The JSON readers share one template that finds the name in
 * the value and leaves its meaning to a from-text function. When the shape is wrong, the message
 * describes the value that was found, with floating-point numbers spelled out by a dedicated
 * formatter.
 */
#include "velmora/core/stores/store.hpp"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "velmora/core/text/debug_text.hpp"

namespace velmora::core {
namespace {

// A floating-point number as the JSON reader names it: the shortest digits that read back to the
// same value, written out in full without an exponent, with ".0" when no decimal point is left
// ("100000000000000000000.0", "0.0000001", "-0.0").
std::string float_text(double d) {
    // The shortest scientific form of a double needs at most 24 characters, as in
    // "-2.2250738585072014e-308", so the conversion cannot run out of room.
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    std::string out;
    // The sign is set aside so that the digit count below covers digits only; this also keeps the
    // minus of -0.0.
    if (text.starts_with('-')) {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    if (e == std::string_view::npos) {  // not finite; JSON has no such numbers
        return out.append(text);
    }
    // Collects the digits without their point: "1.25e+01" gives "125", with a power of 1.
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    std::string_view exponent = text.substr(e + 1);
    // `std::from_chars` does not accept a leading plus. Left in place, it would make the parse
    // fail and leave `power` at 0, turning 1e+20 into "1.0".
    if (exponent.starts_with('+')) {
        exponent.remove_prefix(1);
    }
    int power = 0;
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
    // The decimal point goes after this many digits.
    const long point = static_cast<long>(power) + 1;
    const auto count = static_cast<long>(digits.size());
    // The number is below 1, so zeros go between the point and the digits: 1e-07 has `point` -6
    // and becomes "0." plus six zeros plus "1".
    if (point <= 0) {
        out.append("0.").append(static_cast<std::size_t>(-point), '0').append(digits);
    } else if (point >= count) {
        // All digits lie before the point, and zeros fill the gap: 1e+20 has one digit and `point`
        // 21, so 20 zeros follow. With no gap, "1.25e+02" gives "125.0".
        out.append(digits).append(static_cast<std::size_t>(point - count), '0').append(".0");
    } else {
        // The point falls inside the digits: "125" with `point` 2 gives "12.5".
        out.append(digits, 0, static_cast<std::size_t>(point))
            .append(".")
            .append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

// How the JSON reader names a value it did not expect.
std::string describe_unexpected(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "unit value";
        case nlohmann::json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        // Parsed negative integers arrive here and the others in the unsigned case below, so
        // values above the signed range are still printed correctly.
        case nlohmann::json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case nlohmann::json::value_t::string:
            return "string " + debug_quoted(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "unexpected value";
    }
}

// Takes either the bare name or a one-member object that maps the name to null, so "mac" and
// {"mac": null} read alike. The first failure wins: member count, then name, then the member's
// value.
template <typename T, typename FromText>
core::Result<T, std::string> read_variant(const nlohmann::json& value, FromText from_text) {
    if (value.is_string()) {
        return from_text(value.get_ref<const std::string&>());
    }
    if (value.is_object()) {
        // Rejecting a size of 0 as well as 2 or more is what makes `begin()` valid below.
        if (value.size() != 1) {
            return std::unexpected(
                std::string("invalid value: map, expected map with a single key"));
        }
        const auto item = value.begin();
        auto parsed = from_text(item.key());
        if (!parsed) {
            return parsed;
        }
        // The name is known by now; a value beside it is still an error, so {"mac": []} reports
        // "invalid type: sequence, expected unit".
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
    // Any value other than `play` reads as "ios".
    return store == Store::play ? "play" : "ios";
}

std::string_view platform_text(Platform platform) {
    switch (platform) {
        case Platform::ipad:
            return "ipad";
        case Platform::mac:
            return "mac";
        case Platform::iphone:
            // Shares the return after the switch, which the function needs anyway for values that
            // no case covers.
            break;
    }
    return "iphone";
}

std::optional<Store> parse_store(std::string_view text) {
    if (text == "ios") {
        return Store::ios;
    }
    if (text == "play") {
        return Store::play;
    }
    return std::nullopt;
}

// Names must match in full and in lower case, and these are the same spellings that
// `platform_text` writes, so the two round-trip.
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

std::string store_unknown_variant(std::string_view text) {
    return fmt::format("unknown variant `{}`, expected `ios` or `play`", text);
}

// The text is quoted as given; the expected names repeat those in `parse_platform` and must change
// with them.
std::string device_unknown_variant(std::string_view text) {
    return fmt::format("unknown variant `{}`, expected one of `iphone`, `ipad`, `mac`", text);
}

core::Result<Store, std::string> store_from_text(std::string_view text) {
    if (auto store = parse_store(text)) {
        return *store;
    }
    return std::unexpected(store_unknown_variant(text));
}

core::Result<Platform, std::string> platform_from_text(std::string_view text) {
    if (auto platform = parse_platform(text)) {
        return *platform;
    }
    return std::unexpected(device_unknown_variant(text));
}

core::Result<Store, std::string> read_store_value(const nlohmann::json& value) {
    return read_variant<Store>(value, store_from_text);
}

core::Result<Platform, std::string> read_platform_value(const nlohmann::json& value) {
    return read_variant<Platform>(value, platform_from_text);
}

}  // namespace velmora::core
