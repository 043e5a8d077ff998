#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// The settings table holds one JSON text per key ("settings", "paused", "config", "tickets",
// "channels", the sync loop's "config_at", ...).

// Inside the caller's write transaction: stores `value_text` under `key`, replacing what is there.
DbResult<void> upsert_setting(WriteTx& writer, std::string_view key, std::string_view value_text);

// The stored text under `key`, none when the key is absent. Reads on a reader connection.
DbResult<std::optional<std::string>> read_setting_text(Db& db, std::string_view key);

// The stored value under `key` read as JSON; none when the key is absent, the read fails or the
// text is not JSON (callers that need to tell these apart use `read_setting_text`).
std::optional<nlohmann::json> read_setting_json(Db& db, std::string_view key);

// Stores `value` as compact JSON text under `key` in its own transaction. A value that cannot be
// written as JSON (a string that is not UTF-8) is a Json error and nothing is written.
DbResult<void> save_setting_value(Db& db, std::string_view key, const nlohmann::json& value);

// The value under `key` as a JSON integer (signed 64-bit); none when absent, unreadable or not
// such a number.
std::optional<std::int64_t> read_setting_number(Db& db, std::string_view key);

// Stores `value` as a JSON integer under `key` in its own transaction.
DbResult<void> write_setting_number(Db& db, std::string_view key, std::int64_t value);

}  // namespace velmora::db
