/*
 * Keeps the followed App Store developers in the developers table and tells which of their apps
 * came or went between checks. Following a developer stores a row without a key map; each update
 * compares the given apps with the stored map and replaces it in the same transaction. The listing
 * takes its app counts from that map, so the count is as old as the last update.
 */
#include "velmora/db/library/developers.hpp"

#include <algorithm>

#include "library/developer_rows.hpp"
#include "velmora/db/foundation/json_text.hpp"
#include "velmora/db/library/app_info.hpp"

namespace velmora::db {

// Keys sort as bytes, not as numbers: the keys 9 and 10 give {"10":"B","9":"A"}.
std::string developer_keys_json(const DeveloperKeys& keys) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, name] : keys) {
        if (!first)
            out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_json_string(out, name);
    }
    out += '}';
    return out;
}

DbResult<DeveloperKeys> parse_developer_keys(std::string_view text) {
    auto j = TRY(parse_json(text));
    if (!j.is_object())
        return std::unexpected(DbError::json("the stored app list is not a JSON object"));
    DeveloperKeys keys;
    for (const auto& [key, value] : j.items()) {
        // Tested first because get would throw on another type, while errors here are returned as
        // a DbResult.
        if (!value.is_string())
            return std::unexpected(
                DbError::json("the stored app list holds a value that is not a text"));
        keys[key] = value.get<std::string>();
    }
    return keys;
}

// Reads by position from column 0, so a query passed here must select the five columns in the
// order of DeveloperRow.
DbResult<DeveloperRow> read_developer_row(const Statement& row) {
    auto cols = TRY(row.row<std::string, std::string, std::optional<std::int64_t>,
                            std::optional<std::string>, std::optional<std::int64_t>>(0));
    auto& [id, name, product, keys, checked] = cols;
    return DeveloperRow{std::move(id), std::move(name), product, std::move(keys), checked};
}

DbResult<std::vector<Developer>> list_developers(Db& db) {
    auto reader = read_connection(db);
    auto stmt = TRY(reader->cached(
        "SELECT id,name,product_id,keys,checked_at FROM developers WHERE store='ios' ORDER BY "
        "name"));
    return stmt->collect([](Statement& s) -> DbResult<Developer> {
        auto row = TRY(read_developer_row(s));
        // Stays 0 for a developer with no key map yet; checked_at tells that apart from a check
        // that found no apps.
        std::uint64_t apps = 0;
        if (row.keys) {
            auto keys = TRY(parse_developer_keys(*row.keys));
            apps = keys.size();
        }
        return Developer{std::move(row.id), std::move(row.name), row.product_id, apps,
                         row.checked_at};
    });
}

// Gives none, and writes nothing, when the app has no row, is not of the ios store or has no
// developer id.
DbResult<std::optional<Developer>> watch_developer(Db& db, std::optional<std::int64_t> product,
                                                   std::int64_t app_id) {
    // Declared outside the block so that they outlive the row, while the read connection is let go
    // before the write begins.
    std::string developer_id, developer_name;
    {
        auto reader = read_connection(db);
        auto row = TRY(reader->query_optional<std::string, std::optional<std::string>, std::string>(
            "SELECT store,developer_id,developer FROM apps WHERE id=?1", app_id));
        if (!row)
            return std::optional<Developer>{};
        auto& [store, id, name] = *row;
        if (store != "ios" || !id)
            return std::optional<Developer>{};
        developer_id = std::move(*id);
        developer_name = std::move(name);
    }
    const std::int64_t now = db.clock().now_secs();
    TRY(write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        // Following a developer again refreshes the name only; the product, the follow time and
        // the key map of the first follow stay.
        TRY(
            w.run("INSERT INTO developers (store,id,name,product_id,at) VALUES ('ios',?1,?2,?3,?4) "
                  "ON CONFLICT DO UPDATE SET name=excluded.name",
                  developer_id, developer_name, product, now));
        return {};
    }));
    // Read back rather than built from the arguments, since an existing row may hold another
    // product and an earlier check.
    auto all = TRY(list_developers(db));
    for (auto& d : all)
        if (d.id == developer_id)
            return std::optional<Developer>{std::move(d)};
    return std::optional<Developer>{};
}

// An id that is not followed is no error. The key map goes with the row, so following again starts
// without one.
DbResult<void> unwatch_developer(Db& db, std::string_view developer_id) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        TRY(w.run("DELETE FROM developers WHERE store='ios' AND id=?1", developer_id));
        return {};
    });
}

DbResult<DeveloperAppChanges> update_developer_apps(
    Db& db, std::string_view developer_id,
    const std::vector<std::pair<std::string, std::string>>& apps) {
    const std::int64_t now = db.clock().now_secs();
    return write_transaction(db, [&](WriteTx& w) -> DbResult<DeveloperAppChanges> {
        // Two levels of optional: the outer is empty when the developer is not followed, the inner
        // when no key map was stored yet.
        auto stored = TRY(w.query_optional<std::optional<std::string>>(
            "SELECT keys FROM developers WHERE store='ios' AND id=?1", developer_id));
        if (!stored)
            return std::unexpected(DbError::not_found());

        // Later pairs of the same key win.
        DeveloperKeys fresh;
        for (const auto& [key, name] : apps)
            fresh[key] = name;

        DeveloperAppChanges changes;
        // The first update has nothing to compare with and reports no changes. After that, stored
        // keys 1 and 2 against fresh keys 2 and 3 give 3 as appeared and 1 as gone; a changed name
        // under the same key is stored but not reported.
        if (*stored) {
            auto old = TRY(parse_developer_keys(**stored));
            for (const auto& [key, name] : fresh)
                if (!old.contains(key))
                    changes.appeared.emplace_back(key, name);
            for (const auto& [key, name] : old)
                if (!fresh.contains(key))
                    changes.gone.emplace_back(key, name);
        }
        // Runs even when nothing changed, to move checked_at on. An empty list is stored as "{}",
        // not null, so apps that return later count as appeared.
        TRY(w.run("UPDATE developers SET keys=?2,checked_at=?3 WHERE store='ios' AND id=?1",
                  developer_id, developer_keys_json(fresh), now));
        return changes;
    });
}

}  // namespace velmora::db
