#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace velmora::db {

// The apps of a followed developer seen at its last check: app key to app name. std::map keeps
// the keys in ascending byte order, the order they are stored and reported in.
using DeveloperKeys = std::map<std::string, std::string>;

// The stored key-map text: one compact JSON object, members in ascending byte order of the key;
// an empty map is "{}".
std::string developer_keys_json(const DeveloperKeys& keys);

// Reads a stored key map: any JSON object whose values are all strings. The error is the reader's
// message.
std::expected<DeveloperKeys, std::string> parse_developer_keys(std::string_view text);

}  // namespace velmora::db
