#include "velmora/db/library/csv_exports.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/history_rows.hpp"
#include "velmora/core/stores/country.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/core/text/csv.hpp"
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

namespace {

// The tracked rows of the history export in its order (product position, normalised keyword,
// country; rows that tie in all three by product and query id), each with the number of its
// group: the rows that tie, whose lines are merged by day.
constexpr std::string_view kHistoryMembers =
    "SELECT t.product_id,t.query_id,dense_rank() OVER (ORDER BY p.position,k.norm,q.country) "
    "FROM tracked t JOIN products p ON p.id=t.product_id JOIN queries q ON q.id=t.query_id JOIN "
    "keywords k ON k.id=q.keyword_id WHERE ?1 IS NULL OR p.id=?1 ORDER BY "
    "p.position,k.norm,q.country,p.id,q.id";

// The lines of the tracked rows `t` that `from` and `where` pick, ordered by `order`, in the
// columns that `history_csv_row` reads.
std::string history_lines(std::string_view from, std::string_view where, std::string_view order) {
    return fmt::format(
        "SELECT p.name,k.text,q.country,q.platform,x.day,x.total,x.difficulty,r.rank,w.since FROM "
        "{} JOIN products p ON p.id=t.product_id JOIN queries q ON q.id=t.query_id JOIN keywords k "
        "ON k.id=q.keyword_id JOIN checks x ON x.query_id=q.id LEFT JOIN watched w ON "
        "w.app_id=p.ios_app LEFT JOIN ranks r ON r.query_id=q.id AND r.app_id=p.ios_app AND "
        "r.day=x.day WHERE {} ORDER BY {}",
        from, where, order);
}

// One tracked row's lines, read in the order of the checks' key: no sorting.
const std::string& one_member_lines() {
    static const std::string sql =
        history_lines("tracked t", "t.product_id=?1 AND t.query_id=?2", "x.day");
    return sql;
}

// The lines of a group of tracked rows (a JSON list of [product, query] pairs), merged by day.
const std::string& group_lines() {
    static const std::string sql = history_lines(
        "json_each(?1) j CROSS JOIN tracked t ON t.product_id=json_extract(j.value,'$[0]') AND "
        "t.query_id=json_extract(j.value,'$[1]')",
        "1", "x.day,j.key");
    return sql;
}

// Builds the history text line by line as the rows come. Cells that repeat from line to line are
// made once: the product and keyword cells while they stay the same, the country, device and day
// cells once per value. Numbers and "Not in results" come out of csv_cell unchanged, so they are
// written as they are.
class HistoryText {
  public:
    HistoryText() : out_(bom) {
        static constexpr std::array<std::string_view, 8> header{
            "App", "Keyword", "Country", "Store", "Day", "Rank", "Results", "Difficulty"};
        append_line(out_, header);
    }

    // Appends a line for every row of `stmt` (bound, in the columns of `history_lines`).
    DbResult<void> add(Statement& stmt) {
        for (;;) {
            auto has = TRY(stmt.step());
            if (!has)
                return {};
            TRY(add_row(stmt));
        }
    }

    std::string take() { return std::move(out_); }

  private:
    const std::string& place_cell(std::string_view raw, bool country) {
        std::string key(raw);
        key += country ? 'c' : 'd';
        auto it = place_cells_.find(key);
        if (it == place_cells_.end())
            it = place_cells_
                     .emplace(std::move(key),
                              core::csv_cell(country ? country_name(raw) : std::string(raw)))
                     .first;
        return it->second;
    }

    static std::string_view text_at(sqlite3_stmt* h, int i) {
        return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(h, i)),
                                static_cast<std::size_t>(sqlite3_column_bytes(h, i)));
    }

    DbResult<void> add_row(Statement& stmt) {
        sqlite3_stmt* h = stmt.handle();
        auto type = [h](int i) { return sqlite3_column_type(h, i); };
        const bool plain =
            type(0) == SQLITE_TEXT && type(1) == SQLITE_TEXT && type(2) == SQLITE_TEXT &&
            type(3) == SQLITE_TEXT && type(4) == SQLITE_INTEGER && type(5) == SQLITE_INTEGER &&
            type(6) != SQLITE_TEXT && type(6) != SQLITE_BLOB && type(6) != SQLITE_FLOAT &&
            type(7) != SQLITE_TEXT && type(7) != SQLITE_BLOB && type(7) != SQLITE_FLOAT &&
            type(8) != SQLITE_TEXT && type(8) != SQLITE_BLOB && type(8) != SQLITE_FLOAT;
        if (!plain) {
            // The row reader gives the exact cells, or the error for a value of another type.
            auto cells = TRY(history_csv_row(stmt));
            append_line(out_, cells);
            return {};
        }
        if (std::string_view name = text_at(h, 0); name != app_raw_) {
            app_raw_ = name;
            app_cell_ = core::csv_cell(name);
        }
        if (std::string_view keyword = text_at(h, 1); keyword != keyword_raw_) {
            keyword_raw_ = keyword;
            keyword_cell_ = core::csv_cell(keyword);
        }
        const std::int64_t day = sqlite3_column_int64(h, 4);
        auto day_it = day_cells_.find(day);
        if (day_it == day_cells_.end())
            day_it = day_cells_.emplace(day, core::csv_cell(day_text(day))).first;
        out_ += app_cell_;
        out_ += ',';
        out_ += keyword_cell_;
        out_ += ',';
        out_ += place_cell(text_at(h, 2), true);
        out_ += ',';
        out_ += place_cell(text_at(h, 3), false);
        out_ += ',';
        out_ += day_it->second;
        out_ += ',';
        if (type(7) == SQLITE_INTEGER)
            out_ += fmt::format_int(sqlite3_column_int64(h, 7)).str();
        else if (type(8) == SQLITE_INTEGER && day >= sqlite3_column_int64(h, 8))
            out_ += "Not in results";
        out_ += ',';
        out_ += fmt::format_int(sqlite3_column_int64(h, 5)).str();
        out_ += ',';
        if (type(6) == SQLITE_INTEGER)
            out_ += fmt::format_int(sqlite3_column_int64(h, 6)).str();
        out_ += "\r\n";
        return {};
    }

    std::string out_;
    std::string app_raw_, app_cell_, keyword_raw_, keyword_cell_;
    std::unordered_map<std::string, std::string> place_cells_;  // country codes and devices
    std::unordered_map<std::int64_t, std::string> day_cells_;
};

struct HistoryMember {
    std::int64_t product = 0;
    std::int64_t query = 0;
    std::int64_t group = 0;
};

// The lines of the members `group` (one group), read in index order when it has one member.
DbResult<void> add_group(Connection& conn, HistoryText& text,
                         std::span<const HistoryMember> group) {
    if (group.size() == 1) {
        auto stmt = TRY(conn.cached(one_member_lines()));
        TRY(stmt->bind_all(group.front().product, group.front().query));
        return text.add(*stmt);
    }
    std::string pairs = "[";
    for (const auto& m : group)
        pairs += fmt::format("{}[{},{}]", pairs.size() > 1 ? "," : "", m.product, m.query);
    pairs += ']';
    auto stmt = TRY(conn.cached(group_lines()));
    TRY(stmt->bind_all(pairs));
    return text.add(*stmt);
}

}  // namespace

DbResult<std::string> export_history_csv(Db& db, std::optional<std::int64_t> product) {
    auto reader = read_connection(db);
    // One read transaction: the statements below see the same state of the file.
    TRY(reader->execute("BEGIN"));
    auto text = [&]() -> DbResult<std::string> {
        auto members = TRY(
            reader->query_all<std::int64_t, std::int64_t, std::int64_t>(kHistoryMembers, product));
        std::vector<HistoryMember> list;
        list.reserve(members.size());
        for (const auto& [p, q, g] : members)
            list.push_back({p, q, g});
        // Lines are built as the rows come; a failure drops the whole text, so no partial file
        // leaves.
        HistoryText out;
        for (std::size_t first = 0; first < list.size();) {
            std::size_t end = first + 1;
            while (end < list.size() && list[end].group == list[first].group)
                ++end;
            TRY(add_group(*reader, out, std::span(list).subspan(first, end - first)));
            first = end;
        }
        return out.take();
    }();
    detail::rollback_if_open(*reader);
    return text;
}

}  // namespace velmora::db
