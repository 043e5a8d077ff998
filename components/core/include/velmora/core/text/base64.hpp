#pragma once

// Base64 both ways, through libsodium: the one wrapper every layer uses.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::core {

enum class Base64Form {
    standard,  // "+" and "/", padded with "=" (minisign's keys and signatures)
    url,       // "-" and "_", without padding (tokens, the device key, the online service's
               // signatures)
};

std::string base64_encode(std::span<const unsigned char> bytes, Base64Form form);
std::string base64_encode(std::string_view bytes, Base64Form form);

// The bytes of a base64 text of that form, which it must be whole; none for any other text.
// Characters of `ignored` may stand anywhere in it and are passed over (minisign's line ends).
std::optional<std::string> base64_decode(std::string_view text, Base64Form form,
                                         const char* ignored = nullptr);

}  // namespace velmora::core
