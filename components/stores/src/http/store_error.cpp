/*
 * Builds store errors and turns them into text. The factories fill only the field that belongs to
 * their kind, and the two text functions switch on the kind to decide which field to read. One
 * gives a sentence for display, the other a compact form with the kind's name and its data.
 */
#include "velmora/stores/http/store_error.hpp"

#include <fmt/format.h>

#include <utility>

#include "velmora/core/text/debug_text.hpp"

namespace velmora::stores {

// An empty retry_after means that no usable waiting time is known.
StoreError StoreError::slowed(std::optional<std::chrono::seconds> retry_after) {
    StoreError error(StoreErrorKind::slowed);
    error.retry_after_ = retry_after;
    return error;
}

StoreError StoreError::http(std::uint16_t status) {
    StoreError error(StoreErrorKind::http);
    error.status_ = status;
    return error;
}

StoreError StoreError::unreadable(std::string text) {
    StoreError error(StoreErrorKind::unreadable);
    error.text_ = std::move(text);
    return error;
}

const char* store_error_kind_name(StoreErrorKind kind) {
    // With no default case, compilers can warn when a new kind is not handled. The return after
    // the switch covers values outside the enum.
    switch (kind) {
        case StoreErrorKind::slowed:
            return "Slowed";
        case StoreErrorKind::offline:
            return "Offline";
        case StoreErrorKind::timeout:
            return "Timeout";
        case StoreErrorKind::http:
            return "Http";
        case StoreErrorKind::unreadable:
            return "Unreadable";
        case StoreErrorKind::not_found:
            return "NotFound";
        case StoreErrorKind::not_allowed:
            return "NotAllowed";
        case StoreErrorKind::proxy_down:
            return "ProxyDown";
    }
    return "Unknown";
}

// Leaves out the waiting time of a slowed error; debug_store_error shows it.
std::string display_store_error(const StoreError& error) {
    switch (error.kind()) {
        case StoreErrorKind::slowed:
            return "the store slowed us down";
        case StoreErrorKind::offline:
            return "no connection";
        case StoreErrorKind::timeout:
            return "the store took too long to answer";
        case StoreErrorKind::http:
            return fmt::format("the store answered {}", error.status());
        case StoreErrorKind::unreadable:
            return "the store page could not be read: " + error.text();
        case StoreErrorKind::not_found:
            return "not in this store";
        case StoreErrorKind::not_allowed:
            return "this address is closed to automated visits";
        case StoreErrorKind::proxy_down:
            return "the proxy did not answer";
    }
    return "unknown store error";
}

// Examples are Slowed { retry_after: 30 } and Http(503). Kinds without data give just their name.
std::string debug_store_error(const StoreError& error) {
    const char* name = store_error_kind_name(error.kind());
    switch (error.kind()) {
        case StoreErrorKind::slowed:
            if (const auto wait = error.retry_after()) {
                // Doubled braces print as single ones in fmt; the third pair is the placeholder
                // for the seconds.
                return fmt::format("{} {{ retry_after: {} }}", name, wait->count());
            }
            return fmt::format("{} {{ retry_after: none }}", name);
        case StoreErrorKind::http:
            return fmt::format("{}({})", name, error.status());
        case StoreErrorKind::unreadable:
            // The text is quoted here, unlike in display_store_error, which appends it as it is.
            return fmt::format("{}({})", name, core::debug_quoted(error.text()));
        default:
            return name;
    }
}

}  // namespace velmora::stores
