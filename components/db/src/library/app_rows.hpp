#pragma once

// Reading an app from the seven app columns of a statement, for the statements that join the
// apps table: the column list to select and the row readers tied to its order.

#include <optional>
#include <string_view>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// The seven app columns under the alias `a`, in the order `read_app_row` maps them.
inline constexpr std::string_view app_column_list =
    "a.id,a.store,a.key,a.name,a.developer,a.icon,a.category";

// The app column list under the alias `b`, for the second app of a row.
inline constexpr std::string_view app_columns_b =
    "b.id,b.store,b.key,b.name,b.developer,b.icon,b.category";
std::string_view app_columns();

// Maps the seven app columns starting at `first` (0-based). The store text "play" gives play,
// every other text ios; a column of another type fails with `DbError` Sql.
DbResult<StoreApp> read_app_row(const Statement& row, int first);

// None when the column at `first` is NULL, otherwise the app read from the seven columns there.
DbResult<std::optional<StoreApp>> optional_app_at(const Statement& row, int first);

}  // namespace velmora::db
