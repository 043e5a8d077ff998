#include "velmora/stores/http/secret_store.hpp"

namespace velmora::stores {

std::optional<std::string> MemorySecretStore::read_secret(std::string_view name) {
    std::lock_guard guard(mutex_);
    const auto it = secrets_.find(name);
    if (it == secrets_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void MemorySecretStore::put(std::string name, std::string value) {
    std::lock_guard guard(mutex_);
    secrets_.insert_or_assign(std::move(name), std::move(value));
}

void MemorySecretStore::remove(std::string_view name) {
    std::lock_guard guard(mutex_);
    if (const auto it = secrets_.find(name); it != secrets_.end()) {
        secrets_.erase(it);
    }
}

}  // namespace velmora::stores
