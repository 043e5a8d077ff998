#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/keywords/keyword_table.hpp"

namespace velmora::db {

// The rank history of every check of every tracked keyword (of one product, or of all) as a CSV
// file: UTF-8 with a byte-order mark, comma-separated, CR LF after every line, every cell
// through csv_cell. Columns: App, Keyword, Country, Store, Day, Rank, Results, Difficulty.
DbResult<std::string> export_history_csv(Db& db, std::optional<std::int64_t> product);

// One product's keyword table as a CSV file in the same form; only the rows whose id is in `ids`
// when given. Columns: App, Keyword, Translation, Country, Store, Rank, Change, Popularity,
// Difficulty, Results, Top apps, Tags, Note, Last check (local "%Y-%m-%d %H:%M").
std::string export_keywords_csv(const KeywordTable& table, std::string_view product_name,
                                const std::optional<std::vector<std::int64_t>>& ids);

}  // namespace velmora::db
