/*
 * Reads and writes the settings table, whose values are text under a key, mostly through JSON.
 * Reads take a read connection, and the JSON and number readers turn every failure into nullopt;
 * saves serialise first and then write in a transaction.
 */
#include "velmora/db/foundation/settings_table.hpp"

#include "velmora/db/foundation/json_text.hpp"

namespace velmora::db {

DbResult<void> upsert_setting(WriteTx& writer, std::string_view key, std::string_view value_text) {
    TRY(writer.run(
        "INSERT INTO settings VALUES (?1,?2) ON CONFLICT DO UPDATE SET value=excluded.value", key,
        value_text));
    return {};
}

DbResult<std::optional<std::string>> read_setting_text(Db& db, std::string_view key) {
    auto reader = read_connection(db);
    auto row =
        TRY(reader->query_optional<std::string>("SELECT value FROM settings WHERE key=?1", key));
    if (!row) {
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{std::move(*row)};
}

// A missing key, a failed query and text that does not parse all look the same to the caller;
// read_setting_text is the one that tells them apart.
std::optional<nlohmann::json> read_setting_json(Db& db, std::string_view key) {
    auto text = read_setting_text(db, key);
    if (!text || !*text) {
        return std::nullopt;
    }
    auto parsed = parse_json(**text);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

DbResult<void> save_setting_value(Db& db, std::string_view key, const nlohmann::json& value) {
    auto text = TRY(json_text(value));
    return write_transaction(
        db, [&](WriteTx& w) -> DbResult<void> { return upsert_setting(w, key, text); });
}

std::optional<std::int64_t> read_setting_number(Db& db, std::string_view key) {
    const auto value = read_setting_json(db, key);
    if (!value || !value->is_number_integer()) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        // The JSON library parses non-negative integers as unsigned, so ordinary values pass here
        // too. 9223372036854775808 is one above the int64 limit and would turn negative in the
        // cast.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    return value->get<std::int64_t>();
}

DbResult<void> write_setting_number(Db& db, std::string_view key, std::int64_t value) {
    return save_setting_value(db, key, nlohmann::json(value));
}

}  // namespace velmora::db
