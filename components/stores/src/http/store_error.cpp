#include "velmora/stores/http/store_error.hpp"

#include <fmt/format.h>

#include <utility>

#include "velmora/core/debug_text.hpp"

namespace velmora::stores {

StoreError StoreError::slowed(std::optional<std::chrono::seconds> retry_after) {
    StoreError error(StoreErrorKind::Slowed);
    error.retry_after_ = retry_after;
    return error;
}

StoreError StoreError::http(std::uint16_t status) {
    StoreError error(StoreErrorKind::Http);
    error.status_ = status;
    return error;
}

StoreError StoreError::unreadable(std::string text) {
    StoreError error(StoreErrorKind::Unreadable);
    error.text_ = std::move(text);
    return error;
}

const char* store_error_kind_name(StoreErrorKind kind) {
    switch (kind) {
        case StoreErrorKind::Slowed:
            return "Slowed";
        case StoreErrorKind::Offline:
            return "Offline";
        case StoreErrorKind::Timeout:
            return "Timeout";
        case StoreErrorKind::Http:
            return "Http";
        case StoreErrorKind::Unreadable:
            return "Unreadable";
        case StoreErrorKind::NotFound:
            return "NotFound";
        case StoreErrorKind::NotAllowed:
            return "NotAllowed";
        case StoreErrorKind::ProxyDown:
            return "ProxyDown";
    }
    return "Unknown";
}

std::string display_store_error(const StoreError& error) {
    switch (error.kind()) {
        case StoreErrorKind::Slowed:
            return "the store slowed us down";
        case StoreErrorKind::Offline:
            return "no connection";
        case StoreErrorKind::Timeout:
            return "the store took too long to answer";
        case StoreErrorKind::Http:
            return fmt::format("the store answered {}", error.status());
        case StoreErrorKind::Unreadable:
            return "the store page could not be read: " + error.text();
        case StoreErrorKind::NotFound:
            return "not in this store";
        case StoreErrorKind::NotAllowed:
            return "this address is closed to automated visits";
        case StoreErrorKind::ProxyDown:
            return "the proxy did not answer";
    }
    return "unknown store error";
}

std::string debug_store_error(const StoreError& error) {
    const char* name = store_error_kind_name(error.kind());
    switch (error.kind()) {
        case StoreErrorKind::Slowed:
            if (const auto wait = error.retry_after()) {
                return fmt::format("{} {{ retry_after: {} }}", name, wait->count());
            }
            return fmt::format("{} {{ retry_after: none }}", name);
        case StoreErrorKind::Http:
            return fmt::format("{}({})", name, error.status());
        case StoreErrorKind::Unreadable:
            return fmt::format("{}({})", name, core::debug_quoted(error.text()));
        default:
            return name;
    }
}

}  // namespace velmora::stores
