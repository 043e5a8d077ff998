#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/library/library.hpp"

namespace velmora::db {

// A new competitor and the undo entry that removes it.
struct AddedRival {
    std::int64_t id = 0;
    std::int64_t undo = 0;
};

// Adds the app as a competitor of the product, named with the app's short name, placed after
// every competitor, watched from now on; logs an undo entry by `by`. Refusals (Invalid): "{} is
// already a competitor.", "That is this app itself.". No such app or product: NotFound.
DbResult<AddedRival> add_rival_with_undo(Db& db, std::int64_t product_id, std::int64_t app_id,
                                         std::string_view by);
// The same, answering only the competitor's id.
DbResult<std::int64_t> add_rival(Db& db, std::int64_t product_id, std::int64_t app_id,
                                 std::string_view by);

// Sets the competitor's App Store or Google Play app (by the app's store) and watches the app.
// No such app or competitor: NotFound. The product's own app is refused (Invalid "That is this
// app itself."), and so is an App Store app that another competitor of the same product has
// (Invalid "{} is already a competitor.", the app's short name), before anything is written.
DbResult<void> link_rival_app(Db& db, std::int64_t rival_id, std::int64_t app_id);

// Removes the competitor with an undo entry by `by` and answers the entry's id; the app stays
// watched. No such row: NotFound.
DbResult<std::int64_t> delete_rival(Db& db, std::int64_t rival_id, std::string_view by);

// The competitor and the product it belongs to.
DbResult<std::pair<Rival, Product>> get_rival(Db& db, std::int64_t rival_id);

// Makes the app watched from the day of `now` on, on the writer inside the caller's transaction.
// The first time, an App Store app's ranks are filled in from the stored answers: its place in
// each stored day's first places, and in each search's last full answer on the day that answer
// was stored under.
DbResult<void> watch_app(WriteTx& writer, std::int64_t app_id, std::int64_t now);

}  // namespace velmora::db
