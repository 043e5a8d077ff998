#include "velmora/db/results/suggest_days.hpp"

#include <tuple>

#include "results/stored_lists.hpp"
#include "velmora/db/results/play_lists.hpp"

namespace velmora::db {

DbResult<std::vector<SuggestDayRow>> suggest_days_since(Db& db, core::CountryCode country,
                                                        std::string_view start,
                                                        std::int64_t from_day) {
    std::vector<std::tuple<std::int64_t, std::string>> rows;
    {
        auto reader = read_connection(db);
        auto found = TRY(reader->query_all<std::int64_t, std::string>(
            "SELECT day,list FROM suggest_days WHERE country=?1 AND start=?2 AND day>=?3 "
            "ORDER BY day",
            country, start, from_day));
        rows = std::move(found);
    }
    std::vector<SuggestDayRow> out;
    out.reserve(rows.size());
    for (auto& [day, text] : rows) {
        auto list = TRY(parse_string_list(text));
        out.push_back({day, std::move(list)});
    }
    return out;
}

DbResult<std::optional<SuggestDayRow>> year_ago_suggest_day(Db& db, core::CountryCode country,
                                                            std::string_view start,
                                                            std::int64_t today) {
    std::optional<std::tuple<std::int64_t, std::string>> row;
    {
        auto reader = read_connection(db);
        auto found = TRY(reader->query_optional<std::int64_t, std::string>(
            "SELECT day,list FROM suggest_days WHERE country=?1 AND start=?2 AND day BETWEEN ?3 "
            "AND ?4 ORDER BY abs(day-?5) LIMIT 1",
            country, start, today - 367, today - 361, today - 364));
        row = std::move(found);
    }
    if (!row)
        return std::optional<SuggestDayRow>{};
    auto list = TRY(parse_string_list(std::get<1>(*row)));
    return std::optional<SuggestDayRow>{SuggestDayRow{std::get<0>(*row), std::move(list)}};
}

DbResult<std::optional<std::int64_t>> first_suggest_day(Db& db, core::CountryCode country) {
    auto reader = read_connection(db);
    return reader->query_one<std::optional<std::int64_t>>(
        "SELECT MIN(day) FROM suggest_days WHERE country=?1", country);
}

}  // namespace velmora::db
