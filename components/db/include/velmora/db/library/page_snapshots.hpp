#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/pages/page_diff.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// What a full App Store product page lists beside the app: similar apps and the developer's
// other apps (a Google Play page passes two empty lists).
struct PageLists {
    std::vector<core::AppInfo> similar;
    std::vector<core::AppInfo> by_developer;
};

// What `save_page` hands back: the app's id and the changes it stored, in insertion order.
struct SavedPage {
    std::int64_t app_id = 0;
    std::vector<core::PageChange> changes;

    bool operator==(const SavedPage&) const = default;
};

// One stored page as read back: `at` is the last full page read, else the last save.
struct StorePage {
    StoreApp app;
    std::string country;
    std::int64_t at = 0;
    core::AppInfo info;
    std::vector<StoreApp> similar;
    std::vector<StoreApp> by_developer;

    bool operator==(const StorePage&) const = default;
};

// One stored page change; `day` as "%Y-%m-%d".
struct PageChangeRow {
    std::int64_t id = 0;
    std::string day;
    std::string country;
    std::string what;
    std::optional<std::string> before;
    std::optional<std::string> after;

    bool operator==(const PageChangeRow&) const = default;
};

// Stores a store answer about an app in a country in one transaction: upserts the app, merges
// the answer over the stored snapshot (a field the answer lacks keeps its stored value), records
// and returns the changes, stores the similar apps when `lists` are given, and writes the day's
// ratings row when the answer carries a ratings count.
DbResult<SavedPage> save_page(Db& db, core::CountryCode country, const core::AppInfo& info,
                              const std::optional<PageLists>& lists, std::int64_t now);

// The stored page of an app in a country, none when there is none.
DbResult<std::optional<StorePage>> read_page(Db& db, std::int64_t app_id,
                                             core::CountryCode country);

// The stored snapshot under the app's id; empty when none is stored.
DbResult<std::unordered_map<std::int64_t, core::AppInfo>> read_page_info(Db& db,
                                                                         std::int64_t app_id,
                                                                         core::CountryCode country);

// The last full page read / the last save of any kind; none when unknown or on any failure.
std::optional<std::int64_t> page_read_at(Db& db, std::int64_t app_id, core::CountryCode country);
std::optional<std::int64_t> page_checked_at(Db& db, std::int64_t app_id, core::CountryCode country);

// The app's changes in every country, newest first, at most `limit`; a negative `limit` means
// no limit (SQLite's LIMIT -1), 0 lists nothing. Reads only; fails with the statement's error.
DbResult<std::vector<PageChangeRow>> list_page_changes(Db& db, std::int64_t app_id,
                                                       std::int64_t limit);

// The comparison key of a store image URL: what stays the same when only the size, the format or
// the query of the picture changes. For Google Play images the last path segment without its
// "=..." options; otherwise the URL without query and last segment, from after its last
// "/thumb/" when it has one.
std::string image_key(std::string_view url);

// The comparable part of a snapshot (iPhone screenshots only, by `image_key`).
core::PageView page_compare_view(const core::AppInfo& info);

// The `similar` text: "[[ids of similar apps],[ids of the developer's other apps]]".
std::string similar_ids_json(const std::vector<std::int64_t>& similar,
                             const std::vector<std::int64_t>& by_developer);

// The apps of the ids, in order; the first failure ends it.
DbResult<std::vector<StoreApp>> resolve_similar_apps(Connection& conn,
                                                     const std::vector<std::int64_t>& ids);

}  // namespace velmora::db
