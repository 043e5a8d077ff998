#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"

namespace velmora::db {

// One known store app as every other part of the library refers to it.
struct StoreApp {
    std::int64_t id = 0;
    core::Store store = core::Store::ios;
    std::string key;
    std::string name;
    std::string developer;
    std::optional<std::string> icon;
    std::optional<std::string> category;

    bool operator==(const StoreApp&) const = default;
};

// The app with that id, on a connection the caller holds; no row is `NotFound`.
DbResult<StoreApp> app_by_id(Connection& conn, std::int64_t id);

// `app_by_id` on a reader.
DbResult<StoreApp> get_app(Db& db, std::int64_t id);

// The App Store app stored under that key (its numeric id in decimal); Google Play package names
// find nothing. No row is none, not an error.
DbResult<std::optional<StoreApp>> find_app_by_key(Db& db, std::string_view key);

// An App Store key read as its number: only the digits 0 to 9, with an optional leading plus
// sign, within 64 bits. None for a Google Play package name, an empty key or a larger number.
std::optional<std::uint64_t> numeric_app_key(std::string_view key);

// Inserts the app of a store answer or updates the stored one (same store and key) on the writer
// inside the caller's transaction: the name is always replaced, the developer unless the new one
// is empty, developer id, icon and category only by present values. Answers the app id.
DbResult<std::int64_t> upsert_app(WriteTx& writer, const core::AppInfo& info, std::int64_t seen_at);
// The same write for a caller that needs no id: one statement for an app that is stored.
DbResult<void> write_app(WriteTx& writer, const core::AppInfo& info, std::int64_t seen_at);
// `upsert_app` and `write_app` of each app in order, with their statements lent from the cache
// once for all the apps (an answer writes 200).
DbResult<std::vector<std::int64_t>> upsert_apps(WriteTx& writer,
                                                std::span<const core::AppInfo> apps,
                                                std::int64_t seen_at);
DbResult<void> write_apps(WriteTx& writer, std::span<const core::AppInfo> apps,
                          std::int64_t seen_at);

// Stores every found app in one transaction (all or none) and reads them back in input order.
DbResult<std::vector<StoreApp>> save_found_apps(Db& db, const std::vector<core::AppInfo>& apps);

}  // namespace velmora::db
