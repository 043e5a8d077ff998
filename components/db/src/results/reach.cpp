/*
 * Keeps a daily reach record per country and normalized text and decides when the next check is
 * due. store_reach writes today's row, the list readers load the newest rows through
 * next_reach_row, and reach_due spaces checks further apart when the result stays the same.
 */
#include "velmora/db/results/reach.hpp"

#include "results/reach_rows.hpp"
#include "velmora/db/foundation/days.hpp"

namespace velmora::db {

bool reach_due(std::span<const ReachRow> newest_first, std::int64_t today) {
    if (newest_first.empty()) {
        return true;
    }
    const auto& newest = newest_first.front();
    std::size_t run = 1;
    // Counts how many of the newest rows agree, up to three. Rows stored without a result match
    // each other, so repeated misses lengthen the wait too.
    while (run < newest_first.size() && run < 3 && newest_first[run].letters == newest.letters &&
           newest_first[run].place == newest.place) {
        ++run;
    }
    // With three equal rows, the newest of day 10, the next check is due from day 17; with two,
    // from day 13; with a changed result, from day 11.
    const std::int64_t wait = run == 1 ? 1 : run == 2 ? 3 : 7;
    return newest.day + wait <= today;
}

}  // namespace velmora::db

namespace velmora::db {

namespace {

DbResult<std::vector<ReachRow>> newest_reach_rows(Db& db, std::string_view sql,
                                                  core::CountryCode country,
                                                  std::string_view norm) {
    auto reader = read_connection(db);
    auto rows = TRY(reader->cached(sql));
    TRY(rows->bind_all(country, norm));
    std::vector<ReachRow> out;
    for (;;) {
        auto row = TRY(next_reach_row(*rows));
        if (!row) {
            return out;
        }
        out.push_back(*row);
    }
}

}  // namespace

DbResult<std::optional<ReachRow>> next_reach_row(Statement& rows) {
    auto has = TRY(rows.step());
    if (!has) {
        return std::optional<ReachRow>{};
    }
    auto row =
        TRY(rows.row<std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>>());
    const auto& [day, letters, place] = row;
    return std::optional<ReachRow>{ReachRow{day, letters, place}};
}

DbResult<std::optional<std::int64_t>> last_reach_day(Db& db, core::CountryCode country,
                                                     std::string_view norm) {
    auto reader = read_connection(db);
    // MAX over no rows gives one NULL row, so a text never checked reads as an empty day.
    return reader->query_one<std::optional<std::int64_t>>(
        "SELECT MAX(day) FROM reach WHERE country=?1 AND norm=?2", country, norm);
}

DbResult<void> store_reach(Db& db, core::CountryCode country, std::string_view norm,
                           std::optional<std::pair<std::int64_t, std::int64_t>> result) {
    // Letters and place are written together or both as NULL; a row without them still records
    // that the day was checked.
    std::optional<std::int64_t> letters, place;
    if (result) {
        letters = result->first;
        place = result->second;
    }
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        TRY(w.run("INSERT OR REPLACE INTO reach VALUES (?1,?2,?3,?4,?5)", country, norm,
                  day_of(w.clock().now_secs()), letters, place));
        return {};
    });
}

// Gives the newest row whole, but only the letters of the one before. Those are empty both when
// there is a single row and when the earlier row had none.
DbResult<std::optional<std::pair<ReachRow, std::optional<std::int64_t>>>> last_two_reach(
    Db& db, core::CountryCode country, std::string_view norm) {
    auto rows = TRY(newest_reach_rows(
        db,
        "SELECT day,letters,place FROM reach WHERE country=?1 AND norm=?2 ORDER BY day DESC "
        "LIMIT 2",
        country, norm));
    using Answer = std::optional<std::pair<ReachRow, std::optional<std::int64_t>>>;
    if (rows.empty()) {
        return Answer{};
    }
    std::optional<std::int64_t> before;
    if (rows.size() > 1) {
        before = (rows)[1].letters;
    }
    return Answer{std::pair{rows.front(), before}};
}

// Answers whether a check is due. reach_due needs the rows newest first, and three are enough
// because it stops counting at three.
DbResult<bool> last_three_reach(Db& db, core::CountryCode country, std::string_view norm) {
    auto rows = TRY(newest_reach_rows(
        db,
        "SELECT day,letters,place FROM reach WHERE country=?1 AND norm=?2 ORDER BY day DESC "
        "LIMIT 3",
        country, norm));
    return reach_due(rows, day_of(db.clock().now_secs()));
}

}  // namespace velmora::db
