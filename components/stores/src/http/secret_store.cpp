/*
 * Keeps named secrets in memory behind one mutex, which the reading and changing functions each
 * take for their whole access.
 */
#include "velmora/stores/http/secret_store.hpp"

namespace velmora::stores {

std::optional<std::string> MemorySecretStore::read_secret(std::string_view name) {
    std::lock_guard guard(mutex_);
    const auto it = secrets_.find(name);
    if (it == secrets_.end()) {
        return std::nullopt;
    }
    // The value is copied while the lock is held, so a later put or remove cannot affect it.
    return it->second;
}

// An existing value under the same name is replaced.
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

core::Result<void, std::string> MemorySecretStore::write_secret(std::string_view name,
                                                                std::string_view value) {
    // put takes the lock itself, so it is not taken here.
    put(std::string(name), std::string(value));
    return {};
}

void MemorySecretStore::delete_secret(std::string_view name) {
    remove(name);
}

std::size_t MemorySecretStore::size() {
    std::lock_guard guard(mutex_);
    return secrets_.size();
}

}  // namespace velmora::stores
