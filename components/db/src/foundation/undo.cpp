// The undo log.
//
// Statements built from a stored entry use only identifiers of our own schema: the table must be
// one of `schema_tables()` and every column one of that table's real columns (asked from SQLite),
// each is quoted, and every value is bound.
//
// Row ids that were given out again. No table uses AUTOINCREMENT, so SQLite hands out the highest
// id of a table again once its row is deleted: a row that an entry puts back may find its id
// held by a later, unrelated row, which the upsert would silently overwrite. The storage
// functions take the ids of new rows from `new_row_id` (row_ids.hpp), which never gives such an
// id out again; what follows guards against rows added in other ways. The stored form does
// not say whether an entry restores a deleted row or a changed one, so this cannot be told in
// every case; before putting a row back over a stored row with the same id (a rowid table whose
// `id` is its INTEGER PRIMARY KEY), the entry is refused with NotFound, changing nothing, when
// any of these proves the stored row is a different one:
//   1. a later entry of the log, not yet applied, records that it added a row with this id to
//      this table (a remove entry on column "id"); an applied one has taken its row away again,
//      so the row now there may well be this entry's own, put back by another undo;
//   2. a creation stamp differs: `created_at` or `added_at`, which are written once on insert;
//   3. the owner differs: a column whose foreign key deletes the row with its parent (ON DELETE
//      CASCADE), which never moves a row to another parent.
// A reused id of a row that has no creation stamp and no owner (a folder, say), added without an
// undo entry of its own, is not detected.
//
// Partial rows. A restore row that lacks a column an insert must name (NOT NULL without a default)
// cannot be an insert: it puts back only the columns it carries, as an update of the row with its
// id, and changes nothing when that row is gone (or is provably another row, as above; such a row
// is passed over rather than refusing the entry). Edits that must not write over later changes of
// a row, such as a folder's deletion giving its products their folder back, log rows like this.
#include "velmora/db/foundation/undo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "foundation/row_records.hpp"
#include "velmora/db/foundation/json_text.hpp"
#include "velmora/db/foundation/schema.hpp"

namespace velmora::db {

using nlohmann::json;

namespace {

constexpr std::int64_t kKeepSecs = 2'592'000;  // 30 days

std::string quote_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

DbError bad_form(std::string_view what) {
    return DbError::json(fmt::format("the undo entry is not in its form: {}", what));
}

// What the schema says about one table, read once per apply.
struct TableInfo {
    std::set<std::string, std::less<>> columns;
    bool id_is_rowid = false;                // `id INTEGER PRIMARY KEY` in a rowid table
    std::vector<std::string> owner_columns;  // ON DELETE CASCADE references
    // The columns an insert must name: NOT NULL without a default (the rowid alias aside).
    std::set<std::string, std::less<>> required;
};

DbResult<TableInfo> table_info(Connection& conn, std::string_view table) {
    TableInfo info;
    auto cols = TRY(conn.prepare(
        "SELECT name, type, pk, \"notnull\" AND dflt_value IS NULL FROM pragma_table_info(?1)"));
    TRY(cols.bind_text(1, table));
    auto rows = TRY(cols.all<std::string, std::string, std::int64_t, std::int64_t>());
    int pk_columns = 0;
    bool id_pk = false;
    for (const auto& [name, type, pk, required] : rows) {
        info.columns.insert(name);
        if (required != 0) {
            info.required.insert(name);
        }
        pk_columns += pk > 0;
        if (name == "id" && pk == 1 && type == "INTEGER") {
            id_pk = true;
        }
    }
    auto sql = TRY(conn.query_optional<std::string>(
        "SELECT sql FROM sqlite_schema WHERE type='table' AND name=?1", table));
    const bool without_rowid = sql && sql.value().ends_with("WITHOUT ROWID");
    info.id_is_rowid = id_pk && pk_columns == 1 && !without_rowid;
    if (info.id_is_rowid) {
        info.required.erase("id");  // SQLite gives one out
    }
    auto fks = TRY(conn.prepare("SELECT \"from\", on_delete FROM pragma_foreign_key_list(?1)"));
    TRY(fks.bind_text(1, table));
    auto refs = TRY(fks.all<std::string, std::string>());
    for (const auto& [from, on_delete] : refs) {
        if (on_delete == "CASCADE") {
            info.owner_columns.push_back(from);
        }
    }
    return info;
}

DbResult<void> bind_json(Statement& stmt, int index, const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return stmt.bind_null(index);
        case json::value_t::boolean:
            return stmt.bind_int64(index, v.get<bool>() ? 1 : 0);
        case json::value_t::number_integer:
            return stmt.bind_int64(index, v.get<std::int64_t>());
        case json::value_t::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) {
                return stmt.bind_double(index, static_cast<double>(u));
            }
            return stmt.bind_int64(index, static_cast<std::int64_t>(u));
        }
        case json::value_t::number_float:
            return stmt.bind_double(index, v.get<double>());
        case json::value_t::string:
            return stmt.bind_text(index, v.get_ref<const std::string&>());
        default: {
            auto text = TRY(json_text(v));
            return stmt.bind_text(index, text);
        }
    }
}

// A stored JSON value compared with a column value as SQLite holds it.
bool same_value(const json& stored, const SqlValue& now) {
    if (stored.is_null()) {
        return std::holds_alternative<std::nullptr_t>(now);
    }
    if (stored.is_number_integer() || stored.is_boolean()) {
        const std::int64_t v =
            stored.is_boolean() ? (stored.get<bool>() ? 1 : 0) : stored.get<std::int64_t>();
        return std::holds_alternative<std::int64_t>(now) && std::get<std::int64_t>(now) == v;
    }
    if (stored.is_number()) {
        return std::holds_alternative<double>(now) && std::get<double>(now) == stored.get<double>();
    }
    if (stored.is_string()) {
        return std::holds_alternative<std::string>(now) &&
               std::get<std::string>(now) == stored.get_ref<const std::string&>();
    }
    return false;
}

// Ids that entries logged after `entry_id`, not yet applied, record as added, per table.
using AddedIds = std::unordered_map<std::string, std::set<std::int64_t>>;

DbResult<AddedIds> ids_added_later(Connection& conn, std::int64_t entry_id) {
    AddedIds added;
    auto later = TRY(conn.prepare("SELECT data FROM undo_log WHERE id>?1 AND used=0"));
    TRY(later.bind_int64(1, entry_id));
    auto rows = TRY(later.all<std::string>());
    for (const auto& data : rows) {
        auto undo = parse_undo(data);
        if (!undo) {
            continue;  // an unreadable later entry proves nothing about this one
        }
        for (const auto& r : undo->remove) {
            if (r.column == "id") {
                added[r.table].insert(r.values.begin(), r.values.end());
            }
        }
    }
    return added;
}

// The statements of one apply, each prepared on its first use and kept until the apply ends
// (never in the connection's own cache): the look-up of a row by its id once per table, an upsert
// or an update once per list of columns, which the rows of one entry mostly share.
class ApplyStatements {
  public:
    explicit ApplyStatements(Connection& conn) : conn_(conn) {}

    // The statement of `sql`, ready to bind.
    DbResult<Statement*> get(std::string sql) {
        auto found = prepared_.find(sql);
        if (found == prepared_.end()) {
            auto stmt = TRY(conn_.prepare(sql));
            found = prepared_.emplace(std::move(sql), std::move(stmt)).first;
        } else {
            found->second.reset();
        }
        return &found->second;
    }

  private:
    Connection& conn_;
    std::unordered_map<std::string, Statement> prepared_;
};

// NotFound when the stored row that `row` would overwrite by its id is provably another row.
DbResult<void> check_id_not_reused(ApplyStatements& statements, const std::string& table,
                                   const TableInfo& info, const json& row,
                                   const AddedIds& added_later) {
    if (!info.id_is_rowid) {
        return {};
    }
    const auto id_it = row.find("id");
    if (id_it == row.end() || !id_it->is_number_integer()) {
        return {};
    }
    const auto id = id_it->get<std::int64_t>();
    auto* select = TRY(
        statements.get(fmt::format("SELECT * FROM {} WHERE \"id\"=?1", quote_identifier(table))));
    TRY(select->bind_int64(1, id));
    auto has = TRY(select->step());
    if (!has) {
        return {};  // the id is free: the row goes back as it was
    }
    if (auto t = added_later.find(table); t != added_later.end() && t->second.contains(id)) {
        select->reset();
        return std::unexpected(DbError::not_found());
    }
    std::vector<std::string_view> identity{"created_at", "added_at"};
    for (const auto& c : info.owner_columns) {
        identity.push_back(c);
    }
    bool same = true;
    for (int c = 0; c < select->column_count() && same; ++c) {
        const auto name = select->column_name(c);
        if (std::find(identity.begin(), identity.end(), name) == identity.end()) {
            continue;
        }
        const auto stored = row.find(std::string(name));
        same = stored == row.end() || same_value(*stored, select->value(c));
    }
    select->reset();
    if (!same) {
        return std::unexpected(DbError::not_found());
    }
    return {};
}

// A row that lacks a column an insert must name cannot be inserted: it only puts back the
// columns it carries into the row with its id, which must still be there.
bool is_partial(const TableInfo& info, const json& row) {
    return std::any_of(info.required.begin(), info.required.end(),
                       [&](const std::string& column) { return !row.contains(column); });
}

// "UPDATE t SET c1=?1,...,cn=?n WHERE id=?(n+1)" for the columns of `row` other than its id, all
// bound; a row that carries nothing but its id changes nothing.
DbResult<void> update_columns(ApplyStatements& statements, const std::string& table,
                              const json& row) {
    std::string sets;
    int n = 0;
    for (const auto& [column, value] : row.items()) {
        if (column != "id") {
            sets += fmt::format("{}{}=?{}", n == 0 ? "" : ",", quote_identifier(column), n + 1);
            ++n;
        }
    }
    if (n == 0) {
        return {};
    }
    auto* update = TRY(statements.get(
        fmt::format("UPDATE {} SET {} WHERE \"id\"=?{}", quote_identifier(table), sets, n + 1)));
    int index = 0;
    for (const auto& [column, value] : row.items()) {
        if (column != "id") {
            if (auto b = bind_json(*update, ++index, value); !b) {
                return b;
            }
        }
    }
    if (auto b = bind_json(*update, n + 1, row.at("id")); !b) {
        return b;
    }
    TRY(update->run());
    return {};
}

DbResult<std::int64_t> ids_value(const json& v) {
    if (v.is_number_integer() &&
        (!v.is_number_unsigned() ||
         v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))) {
        return v.get<std::int64_t>();
    }
    return std::unexpected(bad_form("a removal id is not an integer"));
}

// Marks the entry used and gives its data; NotFound when there is no such entry or it was used.
DbResult<std::string> take_entry(Connection& conn, std::int64_t id) {
    auto mark =
        TRY(conn.prepare("UPDATE undo_log SET used=1 WHERE id=?1 AND used=0 RETURNING data"));
    TRY(mark.bind_int64(1, id));
    auto data = mark.optional<std::string>();
    mark.reset();
    if (!data) {
        return std::unexpected(data.error());
    }
    if (!*data) {
        return std::unexpected(DbError::not_found());
    }
    return std::move(**data);
}

using TableInfos = std::unordered_map<std::string, TableInfo>;

DbResult<void> check_column(const std::string& table, const TableInfo& info,
                            const std::string& column) {
    if (!info.columns.contains(column)) {
        return std::unexpected(DbError::statement(fmt::format(
            "the undo entry names \"{}\", which is not a column of {}", column, table)));
    }
    return {};
}

// Checks every table, column and row the entry names, and gives what the schema says about each
// of its tables.
DbResult<TableInfos> check_identifiers(Connection& conn, const Undo& undo) {
    TableInfos tables;
    const auto info_of = [&](const std::string& table) -> DbResult<const TableInfo*> {
        if (auto found = tables.find(table); found != tables.end()) {
            return &found->second;
        }
        if (!is_schema_table(table)) {
            return std::unexpected(DbError::statement(
                fmt::format("the undo entry names \"{}\", which is not a table", table)));
        }
        auto info = TRY(table_info(conn, table));
        return &tables.emplace(table, std::move(info)).first->second;
    };
    for (const auto& r : undo.remove) {
        auto info = TRY(info_of(r.table));
        if (auto ok = check_column(r.table, *info, r.column); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    }
    for (const auto& r : undo.restore) {
        auto info = TRY(info_of(r.table));
        for (const auto& row : r.rows) {
            if (row.empty()) {
                return std::unexpected(DbError::statement("the undo entry holds an empty row"));
            }
            for (const auto& [column, value] : row.items()) {
                if (auto ok = check_column(r.table, *info, column); !ok) {
                    return std::unexpected(std::move(ok.error()));
                }
            }
            if (is_partial(*info, row) && !row.contains("id")) {
                return std::unexpected(DbError::statement(fmt::format(
                    "the undo entry holds a row of {} that is neither whole nor has an id",
                    r.table)));
            }
        }
    }
    return tables;
}

// Deletes the rows the entry's removals name, one statement per removal.
DbResult<void> run_removals(Connection& conn, const Undo& undo) {
    for (const auto& r : undo.remove) {
        auto del = TRY(conn.prepare(fmt::format(
            "DELETE FROM {} WHERE {}=?1", quote_identifier(r.table), quote_identifier(r.column))));
        for (const auto value : r.values) {
            del.reset();
            TRY(del.bind_int64(1, value));
            TRY(del.run());
        }
    }
    return {};
}

// "INSERT INTO t (c1,...,cn) VALUES (?1,...,?n) ON CONFLICT DO UPDATE SET c1=excluded.c1,..." for
// the columns of a whole row, all bound.
DbResult<void> upsert_row(ApplyStatements& statements, const std::string& table, const json& row) {
    std::string names;
    std::string marks;
    std::string sets;
    int n = 0;
    for (const auto& [column, value] : row.items()) {
        const auto q = quote_identifier(column);
        const char* sep = n == 0 ? "" : ",";
        ++n;
        names += sep + q;
        marks += fmt::format("{}?{}", sep, n);
        sets += fmt::format("{}{}=excluded.{}", sep, q, q);
    }
    auto* insert = TRY(
        statements.get(fmt::format("INSERT INTO {} ({}) VALUES ({}) ON CONFLICT DO UPDATE SET {}",
                                   quote_identifier(table), names, marks, sets)));
    int index = 0;
    for (const auto& [column, value] : row.items()) {
        if (auto b = bind_json(*insert, ++index, value); !b) {
            return b;
        }
    }
    TRY(insert->run());
    return {};
}

// Puts back the rows of the entry `id`'s restores, each statement prepared once for the whole
// entry.
DbResult<void> run_restores(Connection& conn, std::int64_t id, const Undo& undo,
                            const TableInfos& tables) {
    std::optional<AddedIds> added_later;
    ApplyStatements statements(conn);
    for (const auto& r : undo.restore) {
        const TableInfo& info = tables.at(r.table);
        for (const auto& row : r.rows) {
            const bool partial = is_partial(info, row);
            if (info.id_is_rowid && row.contains("id")) {
                if (!added_later) {
                    auto later = TRY(ids_added_later(conn, id));
                    added_later = std::move(later);
                }
                if (auto ok = check_id_not_reused(statements, r.table, info, row, *added_later);
                    !ok) {
                    if (partial && ok.error().kind == DbErrorKind::not_found) {
                        continue;  // its row is gone; the one holding its id is another
                    }
                    return ok;
                }
            }
            if (partial) {
                if (auto ok = update_columns(statements, r.table, row); !ok) {
                    return ok;
                }
                continue;
            }
            if (auto ok = upsert_row(statements, r.table, row); !ok) {
                return ok;
            }
        }
    }
    return {};
}

// Counts the keys "restore" and "remove" of the outermost object of a text, building nothing.
struct TopKeyCount final : nlohmann::json_sax<json> {
    int depth = 0;
    int restore = 0;
    int remove = 0;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++depth, true; }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return ++depth, true; }
    bool end_array() override { return --depth, true; }
    bool key(string_t& k) override {
        if (depth == 1) {
            restore += k == "restore";
            remove += k == "remove";
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }
};

}  // namespace

DbResult<std::string> undo_json(const Undo& undo) {
    json restore = json::array();
    for (const auto& r : undo.restore) {
        json rows = json::array();
        for (const auto& row : r.rows) {
            rows.push_back(row);
        }
        restore.push_back(json::array({r.table, std::move(rows)}));
    }
    json remove = json::array();
    for (const auto& r : undo.remove) {
        remove.push_back(json::array({r.table, r.column, r.values}));
    }
    auto restore_text = json_text(restore);
    if (!restore_text) {
        return restore_text;
    }
    auto remove_text = json_text(remove);
    if (!remove_text) {
        return remove_text;
    }
    return fmt::format("{{\"restore\":{},\"remove\":{}}}", *restore_text, *remove_text);
}

DbResult<Undo> parse_undo(std::string_view text) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        return std::unexpected(json_error(e));
    }
    if (!doc.is_object()) {
        return std::unexpected(bad_form("not an object"));
    }
    // The value keeps only the last of a key met twice; the text tells how often each came.
    TopKeyCount keys;
    (void)json::sax_parse(text, &keys);  // the text has just read as JSON
    const int restore_keys = keys.restore;
    const int remove_keys = keys.remove;
    if (restore_keys != 1 || remove_keys != 1) {
        return std::unexpected(
            bad_form("\"restore\" and \"remove\" must each appear exactly once"));
    }
    Undo undo;
    const json& restore = doc["restore"];
    const json& remove = doc["remove"];
    if (!restore.is_array() || !remove.is_array()) {
        return std::unexpected(bad_form("\"restore\" and \"remove\" must be arrays"));
    }
    for (const auto& entry : restore) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() ||
            !entry[1].is_array()) {
            return std::unexpected(bad_form("a restore entry is not [table, rows]"));
        }
        UndoRestore r{entry[0].get<std::string>(), {}};
        for (const auto& row : entry[1]) {
            if (!row.is_object()) {
                return std::unexpected(bad_form("a restored row is not an object"));
            }
            r.rows.push_back(row);
        }
        undo.restore.push_back(std::move(r));
    }
    for (const auto& entry : remove) {
        if (!entry.is_array() || entry.size() != 3 || !entry[0].is_string() ||
            !entry[1].is_string() || !entry[2].is_array()) {
            return std::unexpected(bad_form("a remove entry is not [table, column, ids]"));
        }
        UndoRemove r{entry[0].get<std::string>(), entry[1].get<std::string>(), {}};
        for (const auto& v : entry[2]) {
            auto id = TRY(ids_value(v));
            r.values.push_back(id);
        }
        undo.remove.push_back(std::move(r));
    }
    return undo;
}

namespace detail {

DbResult<Statement> prepare_snapshot(Connection& conn, std::string_view table,
                                     std::string_view condition) {
    if (!is_schema_table(table)) {
        return std::unexpected(
            DbError::statement(fmt::format("\"{}\" is not a table of the schema", table)));
    }
    return conn.prepare(
        fmt::format("SELECT * FROM {} WHERE {}", quote_identifier(table), condition));
}

DbResult<void> collect_snapshot(Statement& select, Undo& undo, std::string_view table) {
    UndoRestore entry{std::string(table), {}};
    for (;;) {
        auto has = TRY(select.step());
        if (!has) {
            break;
        }
        json row = json::object();
        for (int c = 0; c < select.column_count(); ++c) {
            const std::string name(select.column_name(c));
            switch (select.column_type(c)) {
                case SQLITE_INTEGER:
                    row[name] = *select.get<std::int64_t>(c);
                    break;
                case SQLITE_FLOAT: {
                    const double v = *select.get<double>(c);
                    row[name] = std::isfinite(v) ? json(v) : json(nullptr);
                    break;
                }
                case SQLITE_TEXT: {
                    auto text = TRY(select.get<std::string>(c));
                    row[name] = std::move(text);
                    break;
                }
                default:  // NULL and BLOB
                    row[name] = nullptr;
                    break;
            }
        }
        entry.rows.push_back(std::move(row));
    }
    if (!entry.rows.empty()) {
        undo.restore.push_back(std::move(entry));
    }
    return {};
}

}  // namespace detail

void undo_remove_ids(Undo& undo, std::string_view table, std::vector<std::int64_t> ids) {
    if (!ids.empty()) {
        undo.remove.push_back({std::string(table), "id", std::move(ids)});
    }
}

DbResult<std::int64_t> log_undo(WriteTx& conn, const Undo& undo, std::string_view label,
                                std::string_view author) {
    const std::int64_t now = conn.clock().now_secs();
    TRY(conn.run("DELETE FROM undo_log WHERE at<?1", now - kKeepSecs));
    auto data = TRY(undo_json(undo));
    return conn.query_one<std::int64_t>(
        "INSERT INTO undo_log (at,label,by,data) VALUES (?1,?2,?3,?4) RETURNING id", now, label,
        author, data);
}

DbResult<std::vector<UndoEntry>> undo_list(Db& db) {
    auto reader = read_connection(db);
    auto rows = TRY(reader->query_all<std::int64_t, std::int64_t, std::string, std::string>(
        "SELECT id,at,label,by FROM undo_log WHERE used=0 ORDER BY id DESC LIMIT 50"));
    return row_records<UndoEntry>(std::move(rows));
}

DbResult<void> apply_undo(Db& db, std::int64_t id) {
    return write_transaction(db, [id](WriteTx& w) -> DbResult<void> {
        auto data = TRY(take_entry(w, id));
        auto undo = TRY(parse_undo(data));

        // Every identifier is checked before any statement of the entry runs.
        auto tables = TRY(check_identifiers(w, undo));

        // Removals first.
        TRY(run_removals(w, undo));

        // Then the restores, each whole row inserted or overwriting the row it collides with,
        // each partial row written into the row with its id.
        return run_restores(w, id, undo, tables);
    });
}

}  // namespace velmora::db
