#include "velmora/engine/host/secrets.hpp"

#include <sodium.h>

#include "velmora/engine/platform/logging.hpp"

namespace velmora::engine {

namespace {

void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    (void)ready;
}

}  // namespace

std::string base64url(const unsigned char* bytes, std::size_t size) {
    ensure_sodium();
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_encoded_len(size, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, variant);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::optional<std::vector<unsigned char>> decode_base64url(std::string_view text) {
    ensure_sodium();
    std::vector<unsigned char> out(text.size() * 3 / 4 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::string random_token() {
    ensure_sodium();
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::string token = base64url(bytes.data(), bytes.size());
    sodium_memzero(bytes.data(), bytes.size());
    return token;
}

std::string load_or_make_secret(stores::SecretStore& secrets, std::string_view name) {
    if (auto stored = secrets.read_secret(name)) {
        return *stored;
    }
    std::string token = random_token();
    if (auto written = secrets.write_secret(name, token); !written) {
        log_target("velmora_engine::secrets")->error("keychain: {}", written.error());
    }
    return token;
}

}  // namespace velmora::engine
