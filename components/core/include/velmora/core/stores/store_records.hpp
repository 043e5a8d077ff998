#pragma once

// The records that the store readers make and storage keeps, shared by both layers so that the
// engine hands them on without converting.

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::core {

// One review as a store gives it.
struct StoreReview {
    std::string key;                     // the store's id of the review
    std::uint8_t stars = 0;              // the star rating
    std::string title;                   // empty when the review has none
    std::string body;                    // empty when the review has none
    std::optional<std::string> version;  // the app version; absent when not given or empty
    std::string time;                    // as the store writes it (RFC 3339); empty when not given
    std::uint32_t votes = 0;             // the vote sum; 0 when not given

    bool operator==(const StoreReview&) const = default;
};

// One app of a Google Play search page, as the page lists it and the stored answer keeps it.
struct PlaySearchEntry {
    std::optional<double> rating;  // absent when the item shows none
    std::string package;           // always a package name
    std::string title;             // unchanged
    std::string developer;         // empty when the item has none

    bool operator==(const PlaySearchEntry&) const = default;
};

}  // namespace velmora::core
