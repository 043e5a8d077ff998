/*
 * Answers two small questions from stored rows: how far an app's ratings in one country reach from
 * a given day on, and what median a chart has.
 */
#include "velmora/db/results/rating_span.hpp"

namespace velmora::db {

DbResult<std::optional<RatingSpan>> rating_span(Db& db, std::int64_t app_id,
                                                core::CountryCode country, std::int64_t from_day) {
    using Opt = std::optional<std::int64_t>;
    auto reader = read_connection(db);
    auto [first, last, least, most] = TRY(reader->query_one<Opt, Opt, Opt, Opt>(
        "SELECT min(day),max(day),min(count),max(count) FROM ratings WHERE app_id=?1 AND "
        "country=?2 AND day>=?3",
        app_id, country, from_day));
    // Aggregates over no rows give one row of NULLs, so this is the no-data case. `least` and
    // `most` are the extremes of the counts, whatever their days: 10, 14, 12 give 10 and 14.
    if (!first || !last || !least || !most)
        return std::optional<RatingSpan>{};
    return std::optional<RatingSpan>{RatingSpan{*first, *last, *least, *most}};
}

DbResult<std::optional<std::int64_t>> chart_median(Db& db, core::CountryCode country,
                                                   core::ChartKind kind,
                                                   std::string_view category) {
    auto reader = read_connection(db);
    auto row = TRY(reader->query_optional<std::optional<std::int64_t>>(
        "SELECT median FROM charts WHERE country=?1 AND kind=?2 AND category=?3", country, kind,
        category));
    // A missing chart and a chart with a NULL median both come back empty.
    return row ? *row : std::optional<std::int64_t>{};
}

}  // namespace velmora::db
