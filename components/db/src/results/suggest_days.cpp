#include "velmora/db/results/suggest_days.hpp"

#include <tuple>

#include "results/stored_lists.hpp"
#include "velmora/db/results/play_lists.hpp"

namespace velmora::db {

namespace {

// A stored day and its list's text.
using StoredDay = std::tuple<std::int64_t, std::string>;

DbResult<SuggestDayRow> read_day(const StoredDay& row) {
    auto list = TRY(parse_string_list(std::get<1>(row)));
    return SuggestDayRow{std::get<0>(row), std::move(list)};
}

}  // namespace

DbResult<std::vector<SuggestDayRow>> suggest_days_since(Db& db, core::CountryCode country,
                                                        std::string_view start,
                                                        std::int64_t from_day) {
    std::vector<StoredDay> rows;
    {
        auto reader = read_connection(db);
        rows = TRY(reader->query_all<std::int64_t, std::string>(
            "SELECT day,list FROM suggest_days WHERE country=?1 AND start=?2 AND day>=?3 "
            "ORDER BY day",
            country, start, from_day));
    }
    std::vector<SuggestDayRow> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        out.push_back(TRY(read_day(row)));
    return out;
}

DbResult<std::optional<SuggestDayRow>> year_ago_suggest_day(Db& db, core::CountryCode country,
                                                            std::string_view start,
                                                            std::int64_t today) {
    std::optional<StoredDay> row;
    {
        auto reader = read_connection(db);
        row = TRY(reader->query_optional<std::int64_t, std::string>(
            "SELECT day,list FROM suggest_days WHERE country=?1 AND start=?2 AND day BETWEEN ?3 "
            "AND ?4 ORDER BY abs(day-?5) LIMIT 1",
            country, start, today - 367, today - 361, today - 364));
    }
    if (!row)
        return std::optional<SuggestDayRow>{};
    return std::optional<SuggestDayRow>{TRY(read_day(*row))};
}

DbResult<std::optional<std::int64_t>> first_suggest_day(Db& db, core::CountryCode country) {
    auto reader = read_connection(db);
    return reader->query_one<std::optional<std::int64_t>>(
        "SELECT MIN(day) FROM suggest_days WHERE country=?1", country);
}

}  // namespace velmora::db
