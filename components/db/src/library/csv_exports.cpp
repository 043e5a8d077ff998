#include "velmora/db/library/csv_exports.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/history_rows.hpp"
#include "velmora/core/country.hpp"
#include "velmora/core/csv.hpp"
#include "velmora/core/store.hpp"
#include "velmora/db/foundation/days.hpp"

namespace velmora::db {

namespace {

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

std::string country_name(std::string_view code) {
    if (const auto* c = core::country_by_code(code))
        return c->name;
    return std::string(code);
}

std::string joined_names(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty())
            out += " | ";
        out += n;
    }
    return out;
}

std::string rank_cell(const RankState& rank) {
    switch (rank.state) {
        case RankState::Kind::ranked:
            return fmt::format("{}", rank.rank);
        case RankState::Kind::not_in_results:
            return "Not in results";
        case RankState::Kind::failed:
            return rank.last ? fmt::format("Could not be checked, last {}", *rank.last)
                             : "Could not be checked";
        case RankState::Kind::never_checked:
            return "Not checked yet";
    }
    return {};
}

std::string popularity_cell(const Popularity& p) {
    switch (p.state) {
        case Popularity::Kind::known:
            return fmt::format("{}", p.value);
        case Popularity::Kind::none:
            return "No Apple data";
        case Popularity::Kind::not_covered:
            return "Apple does not cover this country";
        case Popularity::Kind::waiting:
            return {};
    }
    return {};
}

std::string local_minute(std::int64_t unix_secs) {
    std::time_t t = static_cast<std::time_t>(unix_secs);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    char buf[32];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return std::string(buf, n);
}

}  // namespace

std::string export_keywords_csv(const KeywordTable& table, std::string_view product_name,
                                const std::optional<std::vector<std::int64_t>>& ids) {
    static constexpr std::array<std::string_view, 14> header{
        "App",        "Keyword",    "Translation", "Country",  "Store", "Rank", "Change",
        "Popularity", "Difficulty", "Results",     "Top apps", "Tags",  "Note", "Last check"};
    std::string out(bom);
    append_line(out, header);
    for (const auto& row : table.rows) {
        if (ids && std::find(ids->begin(), ids->end(), row.id) == ids->end())
            continue;
        std::vector<std::string> top, tags;
        for (auto id : row.top)
            if (auto it = table.apps.find(id); it != table.apps.end())
                top.push_back(it->second.name);
        for (auto id : row.tags)
            for (const auto& tag : table.tags)
                if (tag.id == id) {
                    tags.push_back(tag.name);
                    break;
                }
        const std::array<std::string, 14> cells{
            std::string(product_name),
            row.text,
            row.translation.value_or(""),
            country_name(row.country),
            std::string(core::platform_text(row.platform)),
            rank_cell(row.rank),
            row.change ? fmt::format("{}", *row.change) : std::string(),
            popularity_cell(row.popularity),
            row.difficulty ? fmt::format("{}", row.difficulty->value) : std::string(),
            row.total ? fmt::format("{}", *row.total) : std::string(),
            joined_names(top),
            joined_names(tags),
            row.note,
            row.checked_at ? local_minute(*row.checked_at) : std::string()};
        append_line(out, cells);
    }
    return out;
}

DbResult<std::array<std::string, 8>> history_csv_row(const Statement& row) {
    auto cols = TRY(row.row<std::string, std::string, std::string, std::string, std::int64_t,
                            std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>,
                            std::optional<std::int64_t>>(0));
    auto& [app, keyword, country, platform, day, total, difficulty, rank, since] = cols;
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
    auto stmt = TRY(reader->cached(
        "SELECT p.name,k.text,q.country,q.platform,x.day,x.total,x.difficulty,r.rank,w.since FROM "
        "tracked t "
        "JOIN products p ON p.id=t.product_id JOIN queries q ON q.id=t.query_id JOIN keywords k ON "
        "k.id=q.keyword_id "
        "JOIN checks x ON x.query_id=q.id LEFT JOIN watched w ON w.app_id=p.ios_app LEFT JOIN "
        "ranks r ON "
        "r.query_id=q.id AND r.app_id=p.ios_app AND r.day=x.day WHERE ?1 IS NULL OR p.id=?1 "
        "ORDER BY p.position,k.norm,q.country,x.day"));
    TRY(stmt->bind_all(product));
    // Lines are built as the rows come; a failure drops the whole text, so no partial file leaves.
    // Cells that repeat from line to line are made once: the product and keyword cells while they
    // stay the same, the country, device and day cells once per value. Numbers and "Not in
    // results" come out of csv_cell unchanged, so they are written as they are.
    std::string out(bom);
    append_line(out, header);
    std::string app_raw, app_cell, keyword_raw, keyword_cell;
    std::unordered_map<std::string, std::string> place_cells;  // country codes and devices
    std::unordered_map<std::int64_t, std::string> day_cells;
    auto cached_cell = [&](std::string_view raw, bool country) -> const std::string& {
        std::string key(raw);
        key += country ? 'c' : 'd';
        auto it = place_cells.find(key);
        if (it == place_cells.end())
            it = place_cells
                     .emplace(std::move(key),
                              core::csv_cell(country ? country_name(raw) : std::string(raw)))
                     .first;
        return it->second;
    };
    auto text_at = [](sqlite3_stmt* h, int i) {
        return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(h, i)),
                                static_cast<std::size_t>(sqlite3_column_bytes(h, i)));
    };
    for (;;) {
        auto has = TRY(stmt->step());
        if (!has)
            break;
        sqlite3_stmt* h = stmt->handle();
        auto type = [h](int i) { return sqlite3_column_type(h, i); };
        const bool plain =
            type(0) == SQLITE_TEXT && type(1) == SQLITE_TEXT && type(2) == SQLITE_TEXT &&
            type(3) == SQLITE_TEXT && type(4) == SQLITE_INTEGER && type(5) == SQLITE_INTEGER &&
            type(6) != SQLITE_TEXT && type(6) != SQLITE_BLOB && type(6) != SQLITE_FLOAT &&
            type(7) != SQLITE_TEXT && type(7) != SQLITE_BLOB && type(7) != SQLITE_FLOAT &&
            type(8) != SQLITE_TEXT && type(8) != SQLITE_BLOB && type(8) != SQLITE_FLOAT;
        if (!plain) {
            // The row reader gives the exact cells, or the error for a value of another type.
            auto cells = TRY(history_csv_row(*stmt));
            append_line(out, cells);
            continue;
        }
        if (std::string_view name = text_at(h, 0); name != app_raw) {
            app_raw = name;
            app_cell = core::csv_cell(name);
        }
        if (std::string_view keyword = text_at(h, 1); keyword != keyword_raw) {
            keyword_raw = keyword;
            keyword_cell = core::csv_cell(keyword);
        }
        const std::int64_t day = sqlite3_column_int64(h, 4);
        auto day_it = day_cells.find(day);
        if (day_it == day_cells.end())
            day_it = day_cells.emplace(day, core::csv_cell(day_text(day))).first;
        out += app_cell;
        out += ',';
        out += keyword_cell;
        out += ',';
        out += cached_cell(text_at(h, 2), true);
        out += ',';
        out += cached_cell(text_at(h, 3), false);
        out += ',';
        out += day_it->second;
        out += ',';
        if (type(7) == SQLITE_INTEGER)
            out += fmt::format_int(sqlite3_column_int64(h, 7)).str();
        else if (type(8) == SQLITE_INTEGER && day >= sqlite3_column_int64(h, 8))
            out += "Not in results";
        out += ',';
        out += fmt::format_int(sqlite3_column_int64(h, 5)).str();
        out += ',';
        if (type(6) == SQLITE_INTEGER)
            out += fmt::format_int(sqlite3_column_int64(h, 6)).str();
        out += "\r\n";
    }
    return out;
}

}  // namespace velmora::db
