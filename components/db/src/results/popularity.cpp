/*
 * Keeps one set of keyword popularity values per country, together with a row naming the week,
 * source and coverage they came from. store_popularity replaces a country's values and its week
 * row in one transaction, so readers see both change together. Lookups match on normalized text,
 * and a missing value is explained by the week row.
 */
#include "velmora/db/results/popularity.hpp"

#include "foundation/like_pattern.hpp"
#include "foundation/row_records.hpp"
#include "velmora/core/text/text.hpp"

namespace velmora::db {

// `norm` is compared as given, so the caller passes it already normalized. Without a value, no
// week row means waiting, a covered country means none, and an uncovered one means not covered.
DbResult<Popularity> read_popularity(Connection& connection, core::CountryCode country,
                                     std::string_view norm) {
    auto value = TRY(connection.query_optional<std::int64_t>(
        "SELECT value FROM popularity WHERE country=?1 AND norm=?2", country, norm));
    if (value) {
        return Popularity::known(*value);
    }
    auto covered = TRY(connection.query_optional<bool>(
        "SELECT covered FROM popularity_weeks WHERE country=?1", country));
    if (!covered) {
        return Popularity::waiting();
    }
    return *covered ? Popularity::none() : Popularity::not_covered();
}

DbResult<std::optional<PopularityWeek>> popularity_week(Db& db, core::CountryCode country) {
    auto reader = read_connection(db);
    auto row =
        TRY(reader->query_optional<std::optional<std::string>, std::string, bool, std::int64_t>(
            "SELECT week,source,covered,at FROM popularity_weeks WHERE country=?1", country));
    if (!row) {
        return std::optional<PopularityWeek>{};
    }
    auto& [week, source, covered, at] = *row;
    return std::optional<PopularityWeek>{
        PopularityWeek{std::move(week), std::move(source), covered, at}};
}

DbResult<void> store_popularity(Db& db, core::CountryCode country,
                                std::optional<std::string_view> week, std::string_view source,
                                bool covered,
                                std::span<const std::pair<std::string, std::int64_t>> keywords) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        TRY(w.run("DELETE FROM popularity WHERE country=?1", country));
        for (const auto& [text, value] : keywords) {
            const auto norm = core::normalize_text(text);
            if (norm.empty()) {
                continue;
            }
            // The country's rows were just deleted, so a conflict here comes from two keywords
            // with the same normalized text. The higher value stays: 40 and 55 store 55, whichever
            // comes first.
            TRY(
                w.run("INSERT INTO popularity VALUES (?1,?2,?3) ON CONFLICT DO UPDATE SET "
                      "value=max(value,excluded.value)",
                      country, norm, value));
        }
        TRY(
            w.run("INSERT INTO popularity_weeks VALUES (?1,?2,?3,?4,?5) ON CONFLICT DO "
                  "UPDATE SET week=excluded.week,source=excluded.source,"
                  "covered=excluded.covered,at=excluded.at",
                  country, week, source, covered, w.clock().now_secs()));
        return {};
    });
}

DbResult<std::vector<std::pair<std::string, std::int64_t>>> search_popularity(
    Db& db, core::CountryCode country, std::string_view text, std::int64_t limit) {
    const auto norm = core::normalize_text(text);
    auto reader = read_connection(db);
    // The two extra bytes are the '%' signs put around the text. SQLite raises an error for a LIKE
    // pattern over its length limit, so a longer text gives an empty result instead.
    if (!like_pattern_fits(*reader, norm.size() + 2))
        return std::vector<std::pair<std::string, std::int64_t>>{};
    // The search text is bound; "%" and "_" inside it keep their pattern meaning on purpose.
    auto rows = TRY(reader->query_all<std::string, std::int64_t>(
        "SELECT norm,value FROM popularity WHERE country=?1 AND (?2='' OR norm LIKE "
        "'%'||?2||'%') ORDER BY value DESC,norm LIMIT ?3",
        country, norm, limit));
    return row_records<std::pair<std::string, std::int64_t>>(std::move(rows));
}

DbResult<bool> some_popularity_week_unknown(Db& db) {
    auto reader = read_connection(db);
    return reader->query_one<bool>(
        "SELECT EXISTS(SELECT 1 FROM popularity_weeks WHERE week IS NULL)");
}

}  // namespace velmora::db
