/*
 * Builds the check history of tracked keywords as one CSV text in memory. The export steps through
 * a joined query, turns each row into eight cells and appends them with the same line writer as
 * the header. The select's columns, the types read from the row and the header's order depend on
 * each other and must change together.
 */
#include "velmora/db/csv_exports.hpp"

#include <fmt/format.h>

#include <string_view>

#include "velmora/core/country.hpp"
#include "velmora/core/csv.hpp"
#include "velmora/db/days.hpp"

namespace velmora::db {

namespace {

// The UTF-8 byte order mark, from which spreadsheet programs recognise the encoding.
constexpr std::string_view bom = "\xEF\xBB\xBF";

template <class Cells>
void append_line(std::string& out, const Cells& cells) {
    bool first = true;
    for (const auto& cell : cells) {
        if (!first)
            out += ',';
        first = false;
        out += core::csv_cell(cell);
    }
    out += "\r\n";
}

// A code that the country table does not know is exported as it stands.
std::string country_name(std::string_view code) {
    if (const auto* c = core::country_by_code(code))
        return c->name;
    return std::string(code);
}

}  // namespace

DbResult<std::array<std::string, 8>> history_csv_row(const Statement& row) {
    auto cols = row.row<std::string, std::string, std::string, std::string, std::int64_t,
                        std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>,
                        std::optional<std::int64_t>>(0);
    if (!cols)
        return std::unexpected(cols.error());
    auto& [app, keyword, country, platform, day, total, difficulty, rank, since] = *cols;
    // A missing rank counts as absent from the results only from the day the app was first
    // watched: with since 100, day 100 gives the text and day 99 a blank cell. Without a watch row
    // the cell stays blank too, as nothing shows that the app was looked for.
    std::string rank_cell;
    if (rank)
        rank_cell = fmt::format("{}", *rank);
    else if (since && day >= *since)
        rank_cell = "Not in results";
    return std::array<std::string, 8>{std::move(app),
                                      std::move(keyword),
                                      country_name(country),
                                      std::move(platform),
                                      day_text(day),
                                      std::move(rank_cell),
                                      fmt::format("{}", total),
                                      difficulty ? fmt::format("{}", *difficulty) : std::string()};
}

DbResult<std::string> export_history_csv(Db& db, std::optional<std::int64_t> product) {
    static constexpr std::array<std::string_view, 8> header{
        "App", "Keyword", "Country", "Store", "Day", "Rank", "Results", "Difficulty"};
    auto reader = read_connection(db);
    // The left joins keep checks whose product has no watched app or no rank that day; inner joins
    // would drop those lines.
    auto stmt = reader->cached(
        "SELECT p.name,k.text,q.country,q.platform,x.day,x.total,x.difficulty,r.rank,w.since FROM "
        "tracked t "
        "JOIN products p ON p.id=t.product_id JOIN queries q ON q.id=t.query_id JOIN keywords k ON "
        "k.id=q.keyword_id "
        "JOIN checks x ON x.query_id=q.id LEFT JOIN watched w ON w.app_id=p.ios_app LEFT JOIN "
        "ranks r ON "
        "r.query_id=q.id AND r.app_id=p.ios_app AND r.day=x.day WHERE ?1 IS NULL OR p.id=?1 "
        "ORDER BY p.position,k.norm,q.country,x.day");
    if (!stmt)
        return std::unexpected(stmt.error());
    // Without a product this binds NULL, which makes the WHERE clause true for every product.
    if (auto b = (*stmt)->bind_all(product); !b)
        return std::unexpected(b.error());
    // Lines are built as the rows come; a failure drops the whole text, so no partial file leaves.
    std::string out(bom);
    append_line(out, header);
    for (;;) {
        auto has = (*stmt)->step();
        if (!has)
            return std::unexpected(has.error());
        if (!*has)
            break;
        auto cells = history_csv_row(**stmt);
        if (!cells)
            return std::unexpected(cells.error());
        append_line(out, *cells);
    }
    return out;
}

}  // namespace velmora::db
