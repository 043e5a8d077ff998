#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"

namespace velmora::db {

// A followed App Store developer.
struct Developer {
    std::string id;
    std::string name;
    std::optional<std::int64_t> product_id;
    std::uint64_t apps = 0;  // apps seen at the last check (0 before the first)
    std::optional<std::int64_t> checked_at;

    bool operator==(const Developer&) const = default;
};

// What a check found compared with the one before: (key, name) pairs in ascending key order.
struct DeveloperAppChanges {
    std::vector<std::pair<std::string, std::string>> appeared;
    std::vector<std::pair<std::string, std::string>> gone;

    bool operator==(const DeveloperAppChanges&) const = default;
};

// Every followed developer, ordered by name.
DbResult<std::vector<Developer>> list_developers(Db& db);

// Follows the App Store developer of the app for the product (a developer already followed only
// gets the app's developer name). None, and nothing written, when the app does not exist, is not
// an App Store app or has no developer id.
DbResult<std::optional<Developer>> watch_developer(Db& db, std::optional<std::int64_t> product,
                                                   std::int64_t app_id);

// Stops following; an id that is not followed is no error.
DbResult<void> unwatch_developer(Db& db, std::string_view developer_id);

// Compares the developer's current apps with those of the check before, stores them and answers
// what appeared and what went (both empty at the first check). When a key is listed twice, the
// pair listed last wins. `NotFound` when the developer is not followed.
DbResult<DeveloperAppChanges> update_developer_apps(
    Db& db, std::string_view developer_id,
    const std::vector<std::pair<std::string, std::string>>& apps);

}  // namespace velmora::db
