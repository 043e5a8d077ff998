#pragma once

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "velmora/core/result.hpp"

namespace velmora::stores {

// How a call waits when the store asks the user first: the desktop's keyring may answer a call
// with a prompt on the screen (the password of a keyring to make or to unlock), and the call then
// waits for the user's answer, as long as they take.
struct UserWait {
    // Called on the calling thread once the call waits for the user.
    std::function<void()> prompted;
    // Ends the wait (the prompt goes away); the call then fails.
    std::stop_token stop;
};

// Where the program keeps its secrets (the system's secret service in the app), each under an
// entry name such as "ai-token" or "play-proxy".
class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // The secret stored under `name`; none when there is none or it cannot be read.
    virtual std::optional<std::string> read_secret(std::string_view name) = 0;
    // Stores `value` under `name`, replacing what was there; the error text says why not.
    virtual core::Result<void, std::string> write_secret(std::string_view name,
                                                         std::string_view value) = 0;
    // Removes the entry; a missing entry and every failure are passed over.
    virtual void delete_secret(std::string_view name) = 0;
    // The same reads and writes, telling `wait` when they wait for the user; a store that never
    // asks the user answers them as the calls above.
    virtual std::optional<std::string> read_secret_waiting(std::string_view name,
                                                           const UserWait& wait) {
        (void)wait;  // never asks
        return read_secret(name);
    }
    virtual core::Result<void, std::string> write_secret_waiting(std::string_view name,
                                                                 std::string_view value,
                                                                 const UserWait& wait) {
        (void)wait;  // never asks
        return write_secret(name, value);
    }
};

// Secrets kept in memory only: for tests and for running without a keychain.
class MemorySecretStore final : public SecretStore {
  public:
    std::optional<std::string> read_secret(std::string_view name) override;
    core::Result<void, std::string> write_secret(std::string_view name,
                                                 std::string_view value) override;
    void delete_secret(std::string_view name) override;
    void put(std::string name, std::string value);
    void remove(std::string_view name);
    std::size_t size();

  private:
    std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> secrets_;
};

}  // namespace velmora::stores
