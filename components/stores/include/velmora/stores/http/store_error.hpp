#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "velmora/core/result.hpp"

namespace velmora::stores {

// The kinds of store failure, in their fixed order (tables elsewhere are indexed by it). Their
// names in logs are "Slowed", "Offline", ... (`store_error_kind_name`).
enum class StoreErrorKind : std::uint8_t {
    slowed = 0,       // 403 or 429; maybe with the store's retry-after
    offline = 1,      // the store could not be reached, or the request could not be sent
    timeout = 2,      // a time limit ran out while connecting, sending or reading
    http = 3,         // another status that is not a success
    unreadable = 4,   // the address or the answer could not be used; the text says why
    not_found = 5,    // 404 or 410, or an id that cannot belong to the store
    not_allowed = 6,  // an address outside what may be fetched, or searches the route forbids
    proxy_down = 7,   // a Google Play search through the user's proxy did not get through
};

// Why one store request, or the reading of its answer, failed. Cheap to copy; only an
// `Unreadable` error carries heap data (its text).
class StoreError {
  public:
    static StoreError slowed(std::optional<std::chrono::seconds> retry_after = std::nullopt);
    static StoreError offline() { return StoreError(StoreErrorKind::offline); }
    static StoreError timeout() { return StoreError(StoreErrorKind::timeout); }
    static StoreError http(std::uint16_t status);
    static StoreError unreadable(std::string text);
    static StoreError not_found() { return StoreError(StoreErrorKind::not_found); }
    static StoreError not_allowed() { return StoreError(StoreErrorKind::not_allowed); }
    static StoreError proxy_down() { return StoreError(StoreErrorKind::proxy_down); }

    StoreErrorKind kind() const { return kind_; }
    // `Slowed` only: the wait the store asked for, in whole seconds; empty otherwise.
    std::optional<std::chrono::seconds> retry_after() const { return retry_after_; }
    // `Http` only: the status; 0 otherwise.
    std::uint16_t status() const { return status_; }
    // `Unreadable` only: what could not be used; empty otherwise.
    const std::string& text() const { return text_; }

    bool operator==(const StoreError&) const = default;

  private:
    explicit StoreError(StoreErrorKind kind) : kind_(kind) {}

    StoreErrorKind kind_;
    std::uint16_t status_ = 0;
    std::optional<std::chrono::seconds> retry_after_;
    std::string text_;
};

// The result of a store call: a value or the `StoreError` that stopped it; it cannot be
// dropped unread (see core/result.hpp). Pass a failure on with `TRY(...)`.
template <class T>
using StoreResult = core::Result<T, StoreError>;

// The kind's name as written in code and logs: "Slowed", "Offline", ...
const char* store_error_kind_name(StoreErrorKind kind);

// The sentence shown to the user, such as "the store answered 503".
std::string display_store_error(const StoreError& error);

// The developer's form for logs: Slowed { retry_after: 120 }, Http(503), Unreadable("no name").
std::string debug_store_error(const StoreError& error);

}  // namespace velmora::stores
