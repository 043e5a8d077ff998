/*
 * Builds day-by-day rating views of an app from its stored rows. Both readers clamp the window and
 * load rows in day order through rating_rows; one gives a plain history for a country, the other
 * merges several countries into totals, star sums, trends and new ratings per day. The series
 * works on differences between neighbouring rows, so it depends on the ascending order of its
 * query. A row that cannot be read fails the whole call.
 */
#include "velmora/db/results/ratings.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "results/rating_rows.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/json_text.hpp"

namespace velmora::db {

namespace {

// The longest window a ratings reader looks at.
constexpr std::int64_t kMaxDays = 3660;

struct RatingRow {
    std::int64_t day = 0;
    std::optional<double> average;
    std::int64_t count = 0;
    std::optional<std::string> stars;
};

// `sql` must take app, country and first day as ?1 to ?3 and select day, average and count in that
// order; `with_stars` may be true only if it selects stars as a fourth column.
DbResult<std::vector<RatingRow>> rating_rows(Connection& connection, std::string_view sql,
                                             std::int64_t app_id, core::CountryCode country,
                                             std::int64_t from_day, bool with_stars) {
    auto rows = TRY(connection.cached(sql));
    Statement& statement = *rows;
    TRY(statement.bind_all(app_id, country, from_day));
    std::vector<RatingRow> out;
    for (;;) {
        auto has = TRY(statement.step());
        if (!has) {
            return out;
        }
        RatingRow row;
        auto day = statement.get<std::int64_t>(0);
        auto average = column_opt_f64(statement, 1);
        auto count = statement.get<std::int64_t>(2);
        if (!day || !average || !count) {
            return std::unexpected(!day ? day.error() : !average ? average.error() : count.error());
        }
        row.day = *day;
        row.average = *average;
        row.count = *count;
        if (with_stars) {
            auto stars = TRY(statement.get<std::optional<std::string>>(3));
            row.stars = std::move(stars);
        }
        out.push_back(std::move(row));
    }
}

}  // namespace

// The index is checked first because SQLite leaves the result of an out-of-range column undefined.
// The type is checked before the read because sqlite3_column_double would turn a text into a
// number, giving 0.0 for one that is not numeric.
DbResult<std::optional<double>> column_opt_f64(Statement& row, int column) {
    if (column < 0 || column >= row.column_count()) {
        return std::unexpected(DbError::statement(fmt::format("invalid column index: {}", column)));
    }
    switch (row.column_type(column)) {
        case SQLITE_NULL:
            return std::optional<double>{};
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return std::optional<double>{sqlite3_column_double(row.handle(), column)};
        default:
            return std::unexpected(
                DbError::statement(fmt::format("invalid column type at index {} ({}): not a number",
                                               column, row.column_name(column))));
    }
}

DbResult<std::array<std::uint64_t, 5>> parse_star_counts(std::string_view text) {
    auto json = TRY(parse_json(text));
    if (!json.is_array()) {
        return std::unexpected(DbError::json("expected an array of length 5"));
    }
    if (json.size() != 5) {
        return std::unexpected(DbError::json(
            fmt::format("invalid length {}, expected an array of length 5", json.size())));
    }
    std::array<std::uint64_t, 5> counts{};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& value = (json)[i];
        if (!value.is_number_unsigned()) {
            return std::unexpected(DbError::json("expected a non-negative whole number of stars"));
        }
        counts[i] = value.get<std::uint64_t>();
    }
    return counts;
}

DbResult<std::vector<RatingDay>> rating_history(Db& db, std::int64_t app_id,
                                                core::CountryCode country, std::int64_t days) {
    auto reader = read_connection(db);
    const std::int64_t today = day_of(reader->clock().now_secs());
    const std::int64_t span = std::clamp<std::int64_t>(days, 0, kMaxDays);
    // Both ends count: with `days` 7 and today 100 the rows start at day 93, so a full history
    // holds eight days up to today.
    auto rows = TRY(rating_rows(
        *reader,
        "SELECT day,average,count FROM ratings WHERE app_id=?1 AND country=?2 AND day>=?3 ORDER "
        "BY day",
        app_id, country, today - span, false));
    std::vector<RatingDay> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        out.push_back({day_text(row.day), row.average, row.count});
    }
    return out;
}

DbResult<RatingsSummary> rating_series(Db& db, std::int64_t app_id,
                                       std::span<const core::CountryCode> countries,
                                       std::int64_t days) {
    auto reader = read_connection(db);
    const std::int64_t today = day_of(reader->clock().now_secs());
    const std::int64_t n = std::clamp<std::int64_t>(days, 0, kMaxDays);
    // The window is n days ending today: for n 7 and today 100 it runs from 94 to 100. The query
    // below starts at 93, one day earlier, so that day 94 has a predecessor to subtract. With n 0
    // the window is empty.
    const std::int64_t first = today - n + 1;

    RatingsSummary summary;
    summary.from = day_text(first);
    std::vector<std::int64_t> new_per_day(static_cast<std::size_t>(n), 0);
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    auto in_window = [&](std::int64_t day) { return day >= first && day <= today; };

    for (const auto& country : countries) {
        auto rows =
            TRY(rating_rows(*reader,
                            "SELECT day,average,count,stars FROM ratings WHERE app_id=?1 AND "
                            "country=?2 AND day>=?3 ORDER BY day",
                            app_id, country, today - n, true));
        CountryRatings entry;
        entry.country = country.str();
        // A country without rows stays in the answer, but adds nothing to the total and its trend
        // is not sized.
        if (rows.empty()) {
            summary.countries.push_back(std::move(entry));
            continue;
        }
        // Rows dated after today (a clock that moved back) stay out of the day lists but count
        // for the newest values.
        const auto& newest = rows.back();
        summary.total += newest.count;
        entry.trend.assign(static_cast<std::size_t>(n), std::nullopt);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& row = (rows)[i];
            if (!in_window(row.day)) {
                continue;
            }
            const auto slot = static_cast<std::size_t>(row.day - first);
            entry.trend[slot] = row.average;
            // New ratings are counted only between adjacent days; after a gap the difference would
            // cover several days and is left out. A count going from 100 to 120 adds 20, and one
            // falling to 95 adds 0 yet still marks the day as seen.
            if (i > 0 && (rows)[i - 1].day == row.day - 1) {
                seen[slot] = true;
                new_per_day[slot] += std::max<std::int64_t>(row.count - (rows)[i - 1].count, 0);
            }
        }
        // Walks back to the latest row that has star counts, which may be older than the newest
        // row. One such row per country goes into the sum.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            if (!row->stars) {
                continue;
            }
            auto counts = TRY(parse_star_counts(*row->stars));
            if (!summary.stars) {
                summary.stars.emplace();
                summary.stars->fill(0);
            }
            for (std::size_t k = 0; k < 5; ++k) {
                (*summary.stars)[k] += (counts)[k];
            }
            break;
        }
        entry.average = newest.average;
        entry.count = newest.count;
        // Growth runs from the oldest to the newest row read, including the day before the window,
        // and is negative when the count fell.
        if (rows.size() >= 2) {
            entry.gained = newest.count - rows.front().count;
        }
        summary.countries.push_back(std::move(entry));
    }
    summary.new_per_day.reserve(new_per_day.size());
    for (std::size_t i = 0; i < new_per_day.size(); ++i) {
        // Keeps a day with no usable pair of rows apart from a day with zero new ratings.
        summary.new_per_day.push_back(seen[i] ? std::optional<std::int64_t>{new_per_day[i]}
                                              : std::nullopt);
    }
    // Countries with equal counts keep the order the caller gave them in.
    std::stable_sort(
        summary.countries.begin(), summary.countries.end(),
        [](const CountryRatings& a, const CountryRatings& b) { return a.count > b.count; });
    return summary;
}

}  // namespace velmora::db
