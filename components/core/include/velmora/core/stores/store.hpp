#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/core/result.hpp"

namespace velmora::core {

// The store an app lives in. The numbers are the declaration order; the text forms are "ios" and
// "play", used in the database, in stored JSON and in API arguments alike.
enum class Store : std::uint8_t { ios = 0, play = 1 };

// The device whose App Store search a tracked query stands for: "iphone", "ipad" or "mac".
enum class Platform : std::uint8_t { iphone = 0, ipad = 1, mac = 2 };

// The text forms: "ios", "play"; "iphone", "ipad", "mac".
std::string_view store_text(Store store);
std::string_view platform_text(Platform platform);

// The value whose text equals `text` byte for byte, or none.
std::optional<Store> parse_store(std::string_view text);
std::optional<Platform> parse_platform(std::string_view text);

// "unknown variant `{text}`, expected `ios` or `play`".
std::string store_unknown_variant(std::string_view text);
// "unknown variant `{text}`, expected one of `iphone`, `ipad`, `mac`".
std::string device_unknown_variant(std::string_view text);

// Reads a value from the string of a stored JSON record; any other text fails with the
// unknown-variant message.
core::Result<Store, std::string> store_from_text(std::string_view text);
core::Result<Platform, std::string> platform_from_text(std::string_view text);

// Reads a value from a parsed JSON argument: a string holding one of the texts, or an object with
// exactly one key (one of the texts) whose value is null. The error is the message for the user.
core::Result<Store, std::string> read_store_value(const nlohmann::json& value);
core::Result<Platform, std::string> read_platform_value(const nlohmann::json& value);

}  // namespace velmora::core
