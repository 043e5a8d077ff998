#pragma once

// Row readers of the change queries, tied to their column order.

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/library/change_texts.hpp"
#include "velmora/db/library/page_snapshots.hpp"

namespace velmora::db {

// Maps a change row (id, day, country, what, before, after).
DbResult<PageChangeRow> read_page_change_row(const Statement& row);

// Maps one row of the news query (product id, rival id, what, after, day, the seven app columns).
DbResult<RivalChange> read_rival_change(const Statement& row);

}  // namespace velmora::db
