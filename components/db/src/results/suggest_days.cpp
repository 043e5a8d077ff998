/*
 * Reads the suggestion lists kept by day for a country and a start text: all from a given day on,
 * or the one nearest to a year ago. Both go through stored_days, which adds their condition and
 * order to a common query and parses the stored texts. The first day on record is looked up for
 * the country as a whole.
 */
#include "velmora/db/results/suggest_days.hpp"

#include <fmt/format.h>

#include <tuple>

#include "results/stored_lists.hpp"
#include "velmora/db/results/play_lists.hpp"

namespace velmora::db {

namespace {

// The stored days of `country` and `start` that `rest` picks (the end of the WHERE clause, with
// `args` bound from ?3 on, and the order), each with its list read back.
template <class... Args>
DbResult<std::vector<SuggestDayRow>> stored_days(Db& db, core::CountryCode country,
                                                 std::string_view start, std::string_view rest,
                                                 const Args&... args) {
    std::vector<std::tuple<std::int64_t, std::string>> rows;
    {
        // The reader lives only in this block, so it is gone before the lists are parsed. `rest`
        // becomes part of the SQL text, so values belong in `args`.
        auto reader = read_connection(db);
        rows = TRY(reader->query_all<std::int64_t, std::string>(
            fmt::format("SELECT day,list FROM suggest_days WHERE country=?1 AND start=?2 AND {}",
                        rest),
            country, start, args...));
    }
    std::vector<SuggestDayRow> out;
    out.reserve(rows.size());
    for (auto& [day, text] : rows) {
        // One list that cannot be parsed fails the whole call.
        auto list = TRY(parse_string_list(text));
        out.push_back({day, std::move(list)});
    }
    return out;
}

}  // namespace

DbResult<std::vector<SuggestDayRow>> suggest_days_since(Db& db, core::CountryCode country,
                                                        std::string_view start,
                                                        std::int64_t from_day) {
    return stored_days(db, country, start, "day>=?3 ORDER BY day", from_day);
}

DbResult<std::optional<SuggestDayRow>> year_ago_suggest_day(Db& db, core::CountryCode country,
                                                            std::string_view start,
                                                            std::int64_t today) {
    // 364 days are 52 whole weeks, so the day aimed at has the same weekday as today, and up to 3
    // days either side will do. For today = 20000 the window is 19633 to 19639 and the nearest to
    // 19636 wins.
    auto days =
        TRY(stored_days(db, country, start, "day BETWEEN ?3 AND ?4 ORDER BY abs(day-?5) LIMIT 1",
                        today - 367, today - 361, today - 364));
    if (days.empty())
        return std::optional<SuggestDayRow>{};
    return std::optional<SuggestDayRow>{std::move(days.front())};
}

DbResult<std::optional<std::int64_t>> first_suggest_day(Db& db, core::CountryCode country) {
    auto reader = read_connection(db);
    // MIN over no rows still gives one row holding NULL, which is why one row is demanded and its
    // value may be empty.
    return reader->query_one<std::optional<std::int64_t>>(
        "SELECT MIN(day) FROM suggest_days WHERE country=?1", country);
}

}  // namespace velmora::db
