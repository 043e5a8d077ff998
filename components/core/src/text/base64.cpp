/*
 * Encodes and decodes base64 through libsodium. The `url` form uses the URL-safe alphabet without
 * padding, and any other form the standard alphabet with padding.
 */
#include "velmora/core/text/base64.hpp"

#include <sodium.h>

namespace velmora::core {

namespace {

int variant_of(Base64Form form) {
    return form == Base64Form::url ? sodium_base64_VARIANT_URLSAFE_NO_PADDING
                                   : sodium_base64_VARIANT_ORIGINAL;
}

}  // namespace

std::string base64_encode(std::span<const unsigned char> bytes, Base64Form form) {
    const int variant = variant_of(form);
    // The library's length includes a terminating NUL: 3 bytes need 4 characters, so 5 are
    // reserved and one is dropped below.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    out.pop_back();  // the terminating NUL
    return out;
}

std::string base64_encode(std::string_view bytes, Base64Form form) {
    return base64_encode(
        std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), form);
}

std::optional<std::string> base64_decode(std::string_view text, Base64Form form,
                                         const char* ignored) {
    // Four characters carry at most three bytes, and the extra 3 covers the division rounding
    // down. The real length is set after decoding.
    std::string out(text.size() * 3 / 4 + 3, '\0');
    std::size_t length = 0;
    // Without an end pointer libsodium refuses a text that is not base64 to its end.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), ignored, &length, nullptr, variant_of(form)) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

}  // namespace velmora::core
