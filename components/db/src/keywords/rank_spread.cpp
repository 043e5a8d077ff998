#include "velmora/db/keywords/rank_spread.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "trend_columns.hpp"

namespace velmora::db {

namespace {

// Texts hashed as views, so that a set of them is searched with the view of a column.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// Where a tracked row's rank in its query's latest answer falls (the values are the ones
// `band_from_rows` reads).
enum class Band { none = 0, first = 1, top = 2, ranked = 3, out = 4, waiting = 5 };

Band band_of(std::optional<std::int64_t> rank, bool answered) {
    if (!rank)
        return answered ? Band::out : Band::waiting;
    if (*rank == 1)
        return Band::first;
    if (*rank >= 2 && *rank <= 10)
        return Band::top;
    return *rank > 10 ? Band::ranked : Band::none;
}

// The band of a tracked row from its kept trend row (columns query, app, last day, checked and
// ranked masks, ranks, odd values, whether the search has a latest answer and the day that answer
// was stored under from `first` on), for the query `query` and the App Store app `app`: the rank
// on the latest answer's day, or for an answer kept without its day on the newest check's. None
// when the row cannot tell: it is missing or of another query or app, holds a value that is not
// an integer, has no check among its days while it has a rank (the newest check, if any, is
// older than the days it keeps), or does not hold a check on the latest answer's day.
std::optional<Band> band_from_trend(sqlite3_stmt* st, int first, std::int64_t query,
                                    std::optional<std::int64_t> app) {
    std::optional<std::int64_t> kept_query, kept_app, last_day, checks, ranked, odd, answered,
        answer_day;
    if (!read_optional_int(st, first, kept_query) || kept_query != query ||
        !read_optional_int(st, first + 7, answered) || !answered ||
        (*answered != 0 && *answered != 1))
        return std::nullopt;
    if (!app)
        return band_of(std::nullopt, *answered == 1);  // no App Store app ranks anywhere
    if (!read_optional_int(st, first + 1, kept_app) || kept_app != app ||
        !read_optional_int(st, first + 2, last_day) || !read_optional_int(st, first + 3, checks) ||
        !read_optional_int(st, first + 4, ranked) || !read_optional_int(st, first + 6, odd) ||
        odd > 0 || !read_optional_int(st, first + 8, answer_day))
        return std::nullopt;
    if (!last_day)
        return band_of(std::nullopt, *answered == 1);  // neither a check nor a rank
    const auto check_bits = static_cast<std::uint64_t>(checks.value_or(0));
    const auto rank_bits = static_cast<std::uint64_t>(ranked.value_or(0));
    if (check_bits == 0)
        return std::nullopt;
    // The latest answer's check; its rank, if the app ranked that day, is the one after the
    // ranks of the newer days.
    const auto latest = latest_check_bit(*last_day, check_bits, answer_day);
    if (!latest)
        return std::nullopt;
    const int newest = *latest;
    if (!(rank_bits & (std::uint64_t{1} << newest)))
        return band_of(std::nullopt, *answered == 1);
    std::string_view ranks = text_column(st, first + 5);
    const int before = std::popcount(rank_bits & ((std::uint64_t{1} << newest) - 1));
    std::int64_t rank = 0;
    for (int i = 0; i <= before; ++i) {
        if (!next_number(ranks, rank))
            return std::nullopt;
    }
    return band_of(rank, *answered == 1);
}

// The band of a tracked row from the check and rank rows, as SQLite compares the stored values.
DbResult<Band> band_from_rows(Connection& conn, std::int64_t query,
                              std::optional<std::int64_t> app) {
    const auto band = TRY((conn.query_one<std::int64_t>(
        "SELECT CASE WHEN r.rank=1 THEN 1 WHEN r.rank BETWEEN 2 AND 10 THEN 2 WHEN r.rank>10 THEN "
        "3 WHEN r.rank IS NOT NULL THEN 0 WHEN l.query_id IS NOT NULL THEN 4 ELSE 5 END FROM "
        "(SELECT ?1 AS id) q LEFT JOIN latest l ON l.query_id=q.id LEFT JOIN ranks r ON "
        "r.query_id=q.id AND r.app_id=?2 AND r.day=coalesce(l.day,(SELECT max(c.day) FROM "
        "checks c WHERE c.query_id=q.id))",
        query, app)));
    return static_cast<Band>(band);
}

}  // namespace

DbResult<std::vector<SpreadRow>> read_rank_spread(Db& db, std::optional<std::int64_t> product,
                                                  std::optional<core::CountryCode> country_code,
                                                  std::optional<core::Platform> platform) {
    const std::optional<std::string> country =
        country_code ? std::optional<std::string>(country_code->str()) : std::nullopt;
    std::optional<std::string> device;
    if (platform)
        device = std::string{core::platform_text(*platform)};
    auto reader = read_connection(db);
    const auto products = TRY((reader->query_all<std::int64_t, std::optional<std::int64_t>>(
        "SELECT id,ios_app FROM products WHERE kind='app' AND (?1 IS NULL OR id=?1) ORDER BY "
        "position,id",
        product)));
    // Each tracked row's rank in its query's latest answer comes from its kept trend row, which
    // stays the same size however long the checks go back; the few rows it cannot tell read the
    // check and rank rows. A kept row holds the first ids of the latest top list whenever the
    // search has a latest answer with a well-formed list: only the other rows look for an answer
    // (the latest rows are large, one to a page or more).
    auto stmt = TRY(reader->cached(
        "SELECT q.id,q.keyword_id,q.country,kt.query_id,kt.app_id,kt.last_day,kt.checks,"
        "kt.ranked,kt.ranks,kt.odd,CASE WHEN kt.top IS NOT NULL THEN 1 ELSE EXISTS (SELECT 1 "
        "FROM latest WHERE query_id=q.id) END,kt.latest_day FROM tracked t JOIN queries q ON "
        "q.id=t.query_id "
        "LEFT JOIN keyword_trends kt ON kt.tracked_id=t.id WHERE t.product_id=?1 AND (?2 IS NULL "
        "OR q.country=?2) AND (?3 IS NULL OR q.platform=?3)"));
    struct Pending {
        std::size_t row;
        std::int64_t query;
        std::optional<std::int64_t> app;
    };
    std::vector<SpreadRow> out;
    std::vector<Pending> pending;
    const auto count = [&out](std::size_t row, Band band) {
        auto& r = out[row];
        switch (band) {
            case Band::first:
                ++r.first;
                break;
            case Band::top:
                ++r.top;
                break;
            case Band::ranked:
                ++r.ranked;
                break;
            case Band::out:
                ++r.out;
                break;
            case Band::waiting:
                ++r.waiting;
                break;
            case Band::none:
                break;
        }
    };
    for (const auto& [id, app] : products) {
        // The keywords as they come (counted once each at the end) and the distinct countries.
        std::vector<std::int64_t> keywords;
        std::unordered_set<std::string, TextHash, std::equal_to<>> countries;
        out.push_back(SpreadRow{.product_id = id});
        const std::size_t at = out.size() - 1;
        std::int64_t rows = 0;
        (stmt)->reset();
        TRY((stmt)->bind_all(id, country, device));
        TRY((stmt)->each([&](Statement& row) -> DbResult<void> {
            sqlite3_stmt* st = row.handle();
            ++rows;
            const std::int64_t query = sqlite3_column_int64(st, 0);
            if (sqlite3_column_type(st, 1) != SQLITE_NULL)
                keywords.push_back(sqlite3_column_int64(st, 1));
            if (sqlite3_column_type(st, 2) != SQLITE_NULL) {
                const auto code = text_column(st, 2);
                if (countries.find(code) == countries.end())
                    countries.emplace(code);
            }
            if (auto band = band_from_trend(st, 3, query, app))
                count(at, *band);
            else
                pending.push_back({at, query, app});
            return {};
        }));
        // With a country or a device, a product none of whose rows match is left out.
        if (rows == 0 && (country || device)) {
            out.pop_back();
            continue;
        }
        std::sort(keywords.begin(), keywords.end());
        out[at].keywords = static_cast<std::int64_t>(std::unique(keywords.begin(), keywords.end()) -
                                                     keywords.begin());
        out[at].countries = static_cast<std::int64_t>(countries.size());
    }
    for (const auto& p : pending)
        count(p.row, TRY(band_from_rows(*reader, p.query, p.app)));
    return out;
}

}  // namespace velmora::db
