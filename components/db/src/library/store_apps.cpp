/*
 * Reads store apps from the apps table and writes what store answers say about them. Reads go
 * through a shared column list and read_app_row, so the two must agree on column order. Writes
 * come in two forms: upsert_apps returns the row ids, while write_apps skips the lookup and
 * returns none. Both share kAppUpdate and insert_app, which keeps their effect on a row the same,
 * and both expect the caller's write transaction; save_found_apps opens its own.
 */
#include "velmora/db/library/store_apps.hpp"

#include <fmt/format.h>

#include <charconv>

#include "library/app_rows.hpp"

namespace velmora::db {

// Takes seven consecutive columns starting at `first`, so a joined query can place an app anywhere
// in its result. Any store text other than "play" is read as iOS.
DbResult<StoreApp> read_app_row(const Statement& row, int first) {
    auto cols = TRY(row.row<std::int64_t, std::string, std::string, std::string, std::string,
                            std::optional<std::string>, std::optional<std::string>>(first));
    auto& [id, store, key, name, developer, icon, category] = cols;
    return StoreApp{id,
                    store == "play" ? core::Store::play : core::Store::ios,
                    std::move(key),
                    std::move(name),
                    std::move(developer),
                    std::move(icon),
                    std::move(category)};
}

// Lets a query with an outer join return rows without an app: a null in the first app column, the
// id, means there is none, and the other six are not read.
DbResult<std::optional<StoreApp>> optional_app_at(const Statement& row, int first) {
    if (row.is_null(first))
        return std::optional<StoreApp>{};
    auto app = TRY(read_app_row(row, first));
    return std::optional<StoreApp>{std::move(app)};
}

namespace {

// The text is formatted on the first call and reused from then on, so each lookup hands the same
// string to the statement cache.
const std::string& app_by_id_sql() {
    static const std::string sql =
        fmt::format("SELECT {} FROM apps a WHERE a.id=?1", app_column_list);
    return sql;
}

const std::string& app_by_key_sql() {
    static const std::string sql =
        fmt::format("SELECT {} FROM apps a WHERE a.store=?1 AND a.key=?2", app_column_list);
    return sql;
}

}  // namespace

// Works on any open connection, so a caller can look up an app inside its own write transaction
// and see rows it has just written. A missing row is an error here, unlike in find_app_by_key,
// which returns an empty optional.
DbResult<StoreApp> app_by_id(Connection& conn, std::int64_t id) {
    auto stmt = TRY(conn.cached(app_by_id_sql()));
    TRY(stmt->bind_all(id));
    auto has = TRY(stmt->step());
    if (!has)
        return std::unexpected(DbError::not_found());
    return read_app_row(*stmt, 0);
}

DbResult<StoreApp> get_app(Db& db, std::int64_t id) {
    auto reader = read_connection(db);
    return app_by_id(*reader, id);
}

// Searches the iOS store only; a Play app with this key is not found.
DbResult<std::optional<StoreApp>> find_app_by_key(Db& db, std::string_view key) {
    auto reader = read_connection(db);
    auto stmt = TRY(reader->cached(app_by_key_sql()));
    TRY(stmt->bind_all("ios", key));
    auto has = TRY(stmt->step());
    if (!has)
        return std::optional<StoreApp>{};
    auto app = TRY(read_app_row(*stmt, 0));
    return std::optional<StoreApp>{std::move(app)};
}

// Accepts a key only if all of it is a number that fits 64 bits. One leading plus is removed
// because std::from_chars doesn't take it, so "+123" gives 123, while "++1", "-1", "12a" and an
// overflowing number give nothing.
std::optional<std::uint64_t> numeric_app_key(std::string_view key) {
    if (!key.empty() && key.front() == '+')
        key.remove_prefix(1);
    if (key.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(key.data(), key.data() + key.size(), v);
    // from_chars stops without an error at the first non-digit, so the end pointer must be
    // compared as well to refuse "12a".
    if (r.ec != std::errc() || r.ptr != key.data() + key.size())
        return std::nullopt;
    return v;
}

namespace {

// What an answer's app changes in its stored row (parameters ?2 to ?7 of both updates).
constexpr std::string_view kAppUpdate =
    "name=?2, developer=CASE WHEN ?3='' THEN developer ELSE ?3 END, "
    "developer_id=coalesce(?4,developer_id), icon=coalesce(?5,icon), "
    "category=coalesce(?6,category), seen_at=?7";

// Only the first category is stored. With none the result binds NULL, and coalesce in kAppUpdate
// then keeps the category already in the row.
std::optional<std::string_view> first_category(const core::AppInfo& info) {
    if (info.categories.empty())
        return std::nullopt;
    return info.categories.front().name;
}

std::string_view store_text(const core::AppInfo& info) {
    return info.store == core::Store::play ? "play" : "ios";
}

DbResult<void> insert_app(WriteTx& writer, const core::AppInfo& info, std::int64_t seen_at) {
    TRY(
        writer.run("INSERT INTO apps (store,key,name,developer,developer_id,icon,category,seen_at) "
                   "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
                   store_text(info), info.key, info.name, info.developer, info.developer_id,
                   info.icon, first_category(info), seen_at));
    return {};
}

// Runs `stmt` with `args` bound (borrowed) and resets it for the next run; the rows it changed.
template <class... Args>
DbResult<std::int64_t> run_once(Statement& stmt, const Args&... args) {
    // The arguments are borrowed, so they must outlive the run. Temporaries in the caller's
    // argument list do, since they last until the full call expression ends. The reset happens on
    // failure too, before the result is returned.
    auto bound = stmt.bind_all_borrowed(args...);
    auto changed = bound ? stmt.run() : DbResult<std::int64_t>(std::unexpected(bound.error()));
    stmt.reset();
    return changed;
}

}  // namespace

// Returns one id per app in the order given. If a key occurs twice, the second pass finds the row
// the first one inserted, updates it and returns the same id again.
DbResult<std::vector<std::int64_t>> upsert_apps(WriteTx& writer,
                                                std::span<const core::AppInfo> apps,
                                                std::int64_t seen_at) {
    // A stored app is found by its key and updated by its id, new ones are inserted: the same
    // rows and ids as one insert with a conflict clause and RETURNING, which cost SQLite about
    // twice as much per app (a search answer writes 200).
    static const std::string update = fmt::format("UPDATE apps SET {} WHERE id=?1", kAppUpdate);
    auto find = TRY(writer.cached("SELECT id FROM apps WHERE store=?1 AND key=?2"));
    auto change = TRY(writer.cached(update));
    std::vector<std::int64_t> ids;
    ids.reserve(apps.size());
    for (const auto& info : apps) {
        TRY(find->bind_all_borrowed(store_text(info), info.key));
        auto found = find->optional<std::int64_t>();
        // The reset comes before the error check on the next line, so the cached statement is
        // reset even when the lookup failed.
        find->reset();
        const auto stored = TRY(std::move(found));
        if (stored) {
            TRY(run_once(*change, *stored, info.name, info.developer, info.developer_id, info.icon,
                         first_category(info), seen_at));
            ids.push_back(*stored);
        } else {
            TRY(insert_app(writer, info, seen_at));
            // Must directly follow the insert, since another insert on this connection would
            // change the value.
            ids.push_back(writer.last_insert_rowid());
        }
    }
    return ids;
}

// For callers that don't need ids. The key is bound as ?8 so that ?2 to ?7 keep the meaning
// kAppUpdate gives them.
DbResult<void> write_apps(WriteTx& writer, std::span<const core::AppInfo> apps,
                          std::int64_t seen_at) {
    // The update finds the row by its key itself, so a stored app costs one statement.
    static const std::string update =
        fmt::format("UPDATE apps SET {} WHERE store=?1 AND key=?8", kAppUpdate);
    auto change = TRY(writer.cached(update));
    for (const auto& info : apps) {
        const auto changed =
            TRY(run_once(*change, store_text(info), info.name, info.developer, info.developer_id,
                         info.icon, first_category(info), seen_at, info.key));
        // No changed row means the app isn't stored yet.
        if (changed == 0)
            TRY(insert_app(writer, info, seen_at));
    }
    return {};
}

DbResult<std::int64_t> upsert_app(WriteTx& writer, const core::AppInfo& info,
                                  std::int64_t seen_at) {
    auto ids = TRY(upsert_apps(writer, std::span(&info, 1), seen_at));
    // A span of one app yields exactly one id, so front() is valid.
    return ids.front();
}

DbResult<void> write_app(WriteTx& writer, const core::AppInfo& info, std::int64_t seen_at) {
    return write_apps(writer, std::span(&info, 1), seen_at);
}

// Saves all apps in one transaction with one timestamp, then reads them back. The result therefore
// shows the stored rows, including fields the update kept, such as a developer the answer left
// empty. Order and repeats follow the input.
DbResult<std::vector<StoreApp>> save_found_apps(Db& db, const std::vector<core::AppInfo>& apps) {
    const std::int64_t now = db.clock().now_secs();
    auto ids = TRY(write_transaction(db, [&](WriteTx& w) -> DbResult<std::vector<std::int64_t>> {
        std::vector<std::int64_t> out;
        out.reserve(apps.size());
        for (const auto& info : apps) {
            auto id = TRY(upsert_app(w, info, now));
            out.push_back(id);
        }
        return out;
    }));
    auto reader = read_connection(db);
    std::vector<StoreApp> out;
    out.reserve(ids.size());
    for (auto id : ids) {
        auto app = TRY(app_by_id(*reader, id));
        out.push_back(std::move(app));
    }
    return out;
}

}  // namespace velmora::db
