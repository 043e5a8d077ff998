/*
 * Allocates row ids for a fixed set of tables so that the id of a deleted row is not handed out
 * again. new_row_id starts from a mark kept per table in settings or, where no mark can be read,
 * from the ids that unapplied undo entries would restore. It compares that with the table's
 * highest id, takes the next number and stores it as the new mark.
 */
#include "velmora/db/foundation/row_ids.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "velmora/db/foundation/undo.hpp"

namespace velmora::db {

namespace {

constexpr std::array<std::string_view, 8> kTables = {
    "folders", "products", "rivals", "tracked", "tags", "annotations", "drafts", "draft_versions",
};

// The whole text must be a decimal number from 0 to the int64 limit: "13" gives 13, while "",
// "13x" and "-3" give nullopt, upon which new_row_id works the mark out afresh.
std::optional<std::int64_t> read_mark(std::string_view text) {
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || value < 0) {
        return std::nullopt;
    }
    return value;
}

// The highest id of `table` that an entry not yet applied would put back; 0 when none would.
DbResult<std::int64_t> pending_undo_high(Connection& writer, std::string_view table) {
    auto entries = TRY(writer.query_all<std::string>("SELECT data FROM undo_log WHERE used=0"));
    std::int64_t high = 0;
    for (const auto& data : entries) {
        auto undo = parse_undo(data);
        if (!undo) {
            continue;  // an entry that does not read cannot be applied either
        }
        for (const auto& restore : undo->restore) {
            if (restore.table != table) {
                continue;
            }
            for (const auto& row : restore.rows) {
                const auto id = row.find("id");
                if (id != row.end() && id->is_number_integer()) {
                    high = std::max(high, id->get<std::int64_t>());
                }
            }
        }
    }
    return high;
}

}  // namespace

DbResult<std::int64_t> new_row_id(WriteTx& writer, std::string_view table) {
    if (std::find(kTables.begin(), kTables.end(), table) == kTables.end()) {
        return std::unexpected(
            DbError::statement(fmt::format("the table {} takes no allocated row ids", table)));
    }
    const std::string key = fmt::format("row_id_mark:{}", table);
    auto stored =
        TRY(writer.query_optional<std::string>("SELECT value FROM settings WHERE key=?1", key));
    std::optional<std::int64_t> mark = stored ? read_mark(*stored) : std::nullopt;
    if (!mark) {
        // If the highest row is 7 and an unapplied undo entry holds id 12, the mark becomes 12 and
        // the new id 13; handing out 8 to 12 could make a later undo collide with a newer row.
        auto pending = TRY(pending_undo_high(writer, table));
        mark = pending;
    }
    // The table name is one of the fixed names above.
    auto top = TRY(writer.query_one<std::optional<std::int64_t>>(
        fmt::format("SELECT max(id) FROM {}", table)));
    // max(id) of an empty table is NULL and counts as 0, so with no mark and no undo entry the
    // first id is 1.
    const std::int64_t high = std::max(*mark, top.value_or(0));
    if (high == std::numeric_limits<std::int64_t>::max()) {
        return std::unexpected(
            DbError::invalid(fmt::format("No new row id is left for {}.", table)));
    }
    const std::int64_t id = high + 1;
    TRY(writer.run(
        "INSERT INTO settings (key,value) VALUES (?1,?2) ON CONFLICT (key) DO UPDATE SET "
        "value=excluded.value",
        key, std::to_string(id)));
    return id;
}

}  // namespace velmora::db
