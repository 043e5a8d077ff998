#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "velmora/stores/http/secret_store.hpp"

namespace velmora::engine {

// The service name every secret of the program is stored under.
inline constexpr std::string_view kSecretService = "app.velmora.app";

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret: items with
// the attributes service = "app.velmora.app" and account = the entry name, the secret as UTF-8
// text, in the default collection. Calls block. A service that does not answer is cut off after a
// few seconds (and the calls of the next minute fail at once); one that answers with a prompt
// (the password of a keyring to make or to unlock) is waited for as long as the user takes, and
// the waiting calls tell their `UserWait` so.
class SecretServiceStore final : public stores::SecretStore {
  public:
    std::optional<std::string> read_secret(std::string_view name) override;
    core::Result<void, std::string> write_secret(std::string_view name,
                                                 std::string_view value) override;
    void delete_secret(std::string_view name) override;
    std::optional<std::string> read_secret_waiting(std::string_view name,
                                                   const stores::UserWait& wait) override;
    core::Result<void, std::string> write_secret_waiting(std::string_view name,
                                                         std::string_view value,
                                                         const stores::UserWait& wait) override;

    // The stored text, or the error text of why it could not be read ("No matching entry found
    // in secure storage", "Data is not UTF-8 encoded", ...).
    std::expected<std::string, std::string> lookup(std::string_view name,
                                                   const stores::UserWait& wait = {});
    // How many items of the service match the entry name (0 when the service cannot be reached).
    std::size_t count(std::string_view name);
};

// The process's secret store: the Secret Service.
std::shared_ptr<stores::SecretStore> system_secret_store();

}  // namespace velmora::engine
