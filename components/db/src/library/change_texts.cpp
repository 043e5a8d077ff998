/*
 * Turns recorded page changes of competitors' apps into readable news. The query joins each change
 * to the competitors that hold the app, `read_rival_change` maps the result by position, and
 * `page_change_text` words it. The select's column order and the positions in the row reader must
 * change together.
 */
#include "velmora/db/library/change_texts.hpp"

#include <fmt/format.h>

#include "library/app_rows.hpp"
#include "library/change_rows.hpp"
#include "results/stored_lists.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/results/play_lists.hpp"

namespace velmora::db {

std::string page_change_text(std::string_view what, const std::optional<std::string>& after) {
    const std::string value = after.value_or("");
    if (what == "name")
        return fmt::format("Name is now \u201c{}\u201d", value);
    if (what == "icon")
        return "New icon";
    if (what == "version")
        return fmt::format("Version {}", value);
    // NULL and empty text both count as removed, since a missing `after` was turned into an empty
    // string above.
    if (what == "subtitle")
        return value.empty() ? std::string("Subtitle removed")
                             : fmt::format("Subtitle is now \u201c{}\u201d", value);
    if (what == "description")
        return "Description rewritten";
    if (what == "screenshots") {
        // A list of three strings gives "Screenshots changed, 3 now"; text that does not parse is
        // appended as it is.
        if (auto list = parse_string_list(value))
            return fmt::format("Screenshots changed, {} now", list->size());
        return fmt::format("Screenshots changed, {}", value);
    }
    return std::string(what);
}

DbResult<RivalChange> read_rival_change(const Statement& row) {
    auto cols = TRY(
        row.row<std::int64_t, std::int64_t, std::string, std::optional<std::string>, std::int64_t>(
            0));
    auto app = TRY(read_app_row(row, 5));
    auto& [product, rival, what, after, day] = cols;
    // Worded before the return statement, which moves `what` away.
    std::string text = page_change_text(what, after);
    return RivalChange{product,         rival,           std::move(app),
                       std::move(what), std::move(text), day_text(day)};
}

DbResult<std::vector<RivalChange>> rival_page_news(Db& db, std::optional<std::int64_t> product,
                                                   std::int64_t days) {
    // Grouping folds repeats of one change for a competitor: version "2.0" on both its iOS and
    // Play apps gives one row.
    static const std::string sql = fmt::format(
        "SELECT r.product_id,r.id,pc.what,pc.after,pc.day,{} FROM page_changes pc "
        "JOIN rivals r ON r.ios_app=pc.app_id OR r.play_app=pc.app_id JOIN apps a ON "
        "a.id=pc.app_id "
        "JOIN products p ON p.id=r.product_id WHERE (?1 IS NULL OR r.product_id=?1) AND p.paused=0 "
        "AND pc.day>=?2 "
        "GROUP BY r.id,pc.what,pc.after ORDER BY pc.day DESC,pc.id DESC LIMIT 60",
        app_column_list);
    // The bound is inclusive, so changes dated exactly on `since` are kept.
    const std::int64_t since = day_of(db.clock().now_secs()) - clamp_days(days);
    auto reader = read_connection(db);
    auto stmt = TRY(reader->cached(sql));
    TRY(stmt->bind_all(product, since));
    return stmt->collect(read_rival_change);
}

}  // namespace velmora::db
