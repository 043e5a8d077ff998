#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/stores/http/secret_store.hpp"

namespace velmora::engine {

// The entries the program keeps in the secret store.
namespace secret_entry {
inline constexpr std::string_view ai_token = "ai-token";
inline constexpr std::string_view device = "device";
inline constexpr std::string_view deepl = "deepl";
inline constexpr std::string_view play_proxy = "play-proxy";
}  // namespace secret_entry

// 32 bytes from the operating system's secure random source as URL-safe base64 without
// padding: always 43 characters of A-Z, a-z, 0-9, "-" and "_".
std::string random_token();

// The secret under `name`; when it cannot be read, a new random_token stored under that name
// (a failed store is logged as "keychain: {}" and the token is still used for this process).
std::string load_or_make_secret(stores::SecretStore& secrets, std::string_view name);

// A secret as `load_or_make_secret` gives it, with where it is.
struct LoadedSecret {
    std::string text;
    // Read from the store, or stored there: the next start finds it.
    bool kept = false;
    // The store asked the user (its keyring's prompt) and the call still failed: the user
    // declined, or was stopped.
    bool declined = false;
};

// The same, waiting as `wait` says while the store asks the user; once the user declined the
// read, the new token is not offered to the store (which would only ask again).
LoadedSecret load_or_make_secret(stores::SecretStore& secrets, std::string_view name,
                                 const stores::UserWait& wait);

}  // namespace velmora::engine
