#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::stores {

// Where the store clients read secrets (the system keychain in the app).
class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // The secret stored under `name`; none when there is none or it cannot be read.
    virtual std::optional<std::string> read_secret(std::string_view name) = 0;
};

// Secrets kept in memory only: for tests and for running without a keychain.
class MemorySecretStore final : public SecretStore {
  public:
    std::optional<std::string> read_secret(std::string_view name) override;
    void put(std::string name, std::string value);
    void remove(std::string_view name);

  private:
    std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> secrets_;
};

}  // namespace velmora::stores
