#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/core/stores/store.hpp"

namespace velmora::core {

// One store category of an app: the store's own id (for the App Store the numeric genre id as
// text) and its display name.
struct Category {
    std::string id;
    std::string name;

    bool operator==(const Category&) const = default;
};

// Rating counts with five, four, three, two and one star, in that order.
using StarCounts = std::array<std::uint64_t, 5>;

// One app's store page in one country as a store answer showed it at one moment. Every store
// reader produces it, filling what its source carries; the page store keeps it as JSON. `store`,
// `key` and `name` are always set; `developer` and the lists are empty rather than absent.
struct AppInfo {
    Store store = Store::ios;
    std::string key;
    std::string name;
    std::optional<std::string> subtitle;
    std::string developer;
    std::optional<std::string> developer_id;
    std::optional<std::string> icon;
    std::optional<std::string> url;
    std::optional<std::string> price;
    std::optional<double> rating;
    std::optional<std::uint64_t> ratings;
    std::optional<StarCounts> stars;
    std::vector<Category> categories;
    std::vector<std::string> tags;
    std::optional<std::string> version;
    std::optional<std::string> updated;
    std::optional<std::string> released;
    std::optional<std::string> description;
    std::optional<std::string> whats_new;
    std::vector<std::string> screenshots;
    std::vector<std::string> ipad_screenshots;
    std::vector<std::string> languages;
    std::optional<std::uint64_t> size_bytes;
    std::optional<std::string> installs;
    std::optional<std::string> bundle_id;
    std::optional<std::string> min_os;
    std::optional<std::string> age;
    std::optional<bool> iap;

    bool operator==(const AppInfo&) const = default;
};

}  // namespace velmora::core
