/*
 * Reads stored charts back as snapshots, ranks, histories and moves between two days. The first
 * half works on JSON texts and lists alone and reports failures as plain strings; the second half
 * queries the database, turns those strings into DbError and looks up the app behind each id. A
 * day counts as checked through chart_checks and an app as placed through chart_ranks, so a
 * missing rank means "not placed" only when a check exists. The functions that take a Connection
 * run inside a caller's read or write; those that take a Db open their own reader.
 */
#include "velmora/db/results/charts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "results/chart_rows.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/json_text.hpp"

namespace velmora::db {

namespace {

// The JSON library keeps signed and unsigned integers as separate kinds, so both are tried. A
// fraction such as 3.0 is neither and gives nothing, as does a negative number.
std::optional<std::uint64_t> non_negative(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

// Negative ids pass here, unlike in non_negative. An unsigned value above the signed 64-bit range
// gives nothing, because the cast would change it.
std::optional<std::int64_t> signed_id(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    return std::nullopt;
}

// A stored chart list read as a JSON array, or why it is not one: the reader's own message (the
// one form every stored JSON text fails with) for a text that does not read.
core::Result<nlohmann::json, std::string> stored_array(std::string_view text,
                                                       std::string_view what) {
    auto json = parse_json(text);
    if (!json) {
        return std::unexpected(std::move(json.error().message));
    }
    if (!json->is_array()) {
        return std::unexpected(fmt::format("the {} is not an array", what));
    }
    return std::move(*json);
}

}  // namespace

// One bad element fails the whole text, so a result always has as many entries as the array and
// places can be counted from it. [[12,340],[15,null]] gives app 12 with 340 ratings and app 15
// without a count.
core::Result<std::vector<ChartListEntry>, std::string> parse_chart_list(std::string_view text) {
    const auto json = TRY(stored_array(text, "chart list"));
    std::vector<ChartListEntry> out;
    out.reserve(json.size());
    for (const auto& element : json) {
        if (!element.is_array() || element.size() != 2) {
            return std::unexpected(std::string("a chart entry is not a pair"));
        }
        const auto id = non_negative(element[0]);
        // The upper bound keeps the cast to a signed id below from changing the value.
        if (!id || *id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(std::string("a chart entry's app id is not a whole number"));
        }
        ChartListEntry entry{static_cast<std::int64_t>(*id), std::nullopt};
        if (!element[1].is_null()) {
            const auto count = non_negative(element[1]);
            if (!count) {
                return std::unexpected(
                    std::string("a chart entry's rating count is not a whole number"));
            }
            entry.ratings = *count;
        }
        out.push_back(entry);
    }
    return out;
}

// Takes both a bare id and an array that starts with one; a second element that is not a string
// leaves the date empty. [7,[8,"2024-05-01"],"x",[]] gives app 7 without a date and app 8 with
// one. Skipped elements take no place, so the entries after them move up in chart_moves.
core::Result<std::vector<ChartDayEntry>, std::string> parse_chart_day_list(std::string_view text) {
    const auto json = TRY(stored_array(text, "chart day list"));
    std::vector<ChartDayEntry> out;
    out.reserve(json.size());
    for (const auto& element : json) {
        if (auto id = signed_id(element)) {
            out.push_back({*id, std::nullopt});
        } else if (element.is_array() && !element.empty()) {
            if (auto first = signed_id(element[0])) {
                ChartDayEntry entry{*first, std::nullopt};
                if (element.size() > 1 && element[1].is_string()) {
                    entry.released = element[1].get<std::string>();
                }
                out.push_back(std::move(entry));
            }
        }
    }
    return out;
}

// Places are 1-based positions in the lists. From older 1, 2, 3 to newer 3, 1, 4, app 3 goes up
// from 3 to 1, app 1 goes down from 1 to 2, app 4 is new and app 2 is gone from place 2. An app
// whose place did not change is in none of the four lists.
ChartMoveIds chart_moves(std::span<const ChartDayEntry> older,
                         std::span<const ChartDayEntry> newer) {
    ChartMoveIds out;
    // Only the first place of an app in a list counts.
    std::unordered_set<std::int64_t> seen;
    for (std::size_t j = 0; j < newer.size(); ++j) {
        const auto& entry = newer[j];
        // A repeated app is passed over but still uses up its position: in 5, 5, 9 app 9 is at
        // place 3.
        if (!seen.insert(entry.app).second) {
            continue;
        }
        const auto now = static_cast<std::int64_t>(j + 1);
        // find_if stops at the first match, which gives the app's first place in the older list
        // too.
        const auto found = std::find_if(older.begin(), older.end(),
                                        [&](const ChartDayEntry& e) { return e.app == entry.app; });
        if (found == older.end()) {
            out.new_.push_back({entry.app, now, std::nullopt, entry.released});
            continue;
        }
        const auto before = static_cast<std::int64_t>(found - older.begin()) + 1;
        if (now < before) {
            out.up.push_back({entry.app, now, before, entry.released});
        } else if (now > before) {
            out.down.push_back({entry.app, now, before, entry.released});
        }
    }
    std::unordered_set<std::int64_t> in_newer;
    for (const auto& entry : newer) {
        in_newer.insert(entry.app);
    }
    std::unordered_set<std::int64_t> gone_seen;
    for (std::size_t k = 0; k < older.size(); ++k) {
        const auto& entry = older[k];
        // The insert runs only for apps missing from the newer list, and its result drops repeats,
        // so each gone app is listed once with its first old place.
        if (in_newer.contains(entry.app) || !gone_seen.insert(entry.app).second) {
            continue;
        }
        out.gone.push_back(
            {entry.app, std::nullopt, static_cast<std::int64_t>(k + 1), std::nullopt});
    }
    // Both differences are negative, so the largest move comes first: a climb from 9 to 1 gives -8
    // and goes before one from 5 to 3 with -2. Ties keep the newer list's order. The dereferences
    // rely on up and down entries having both places set.
    std::stable_sort(out.up.begin(), out.up.end(), [](const auto& a, const auto& b) {
        return *a.now - *a.before < *b.now - *b.before;
    });
    std::stable_sort(out.down.begin(), out.down.end(), [](const auto& a, const auto& b) {
        return *a.before - *a.now < *b.before - *b.now;
    });
    std::stable_sort(out.gone.begin(), out.gone.end(),
                     [](const auto& a, const auto& b) { return *a.before < *b.before; });
    return out;
}

}  // namespace velmora::db

namespace velmora::db {

namespace {

// The longest span of days a chart reader looks at.
constexpr std::int64_t kMaxSpanDays = 3660;

using OptionalPlace = std::optional<std::optional<std::int64_t>>;

DbResult<ChartMove> with_app(Connection& connection, const ChartMoveId& move) {
    auto app = TRY(app_by_id(connection, move.app));
    return ChartMove{std::move(app), move.now, move.before, move.released};
}

// Keeps the order of the moves; the first app that cannot be read ends the work with its error.
DbResult<std::vector<ChartMove>> with_apps(Connection& connection,
                                           const std::vector<ChartMoveId>& moves) {
    std::vector<ChartMove> out;
    out.reserve(moves.size());
    for (const auto& move : moves) {
        auto full = TRY(with_app(connection, move));
        out.push_back(std::move(full));
    }
    return out;
}

}  // namespace

DbResult<void> bind_chart_key(Statement& statement, core::CountryCode country, core::ChartKind kind,
                              std::string_view category) {
    // SQLite returns the highest parameter number here. The check comes before binding, so a
    // statement with a different shape fails with a message that names its count.
    const int wanted = sqlite3_bind_parameter_count(statement.handle());
    if (wanted != 3) {
        return std::unexpected(DbError::statement(
            fmt::format("the statement takes {} parameters, not the 3 of a chart key", wanted)));
    }
    return statement.bind_all(country, kind, category);
}

// Needs the connection for one app lookup per entry, so it must stay open until this returns.
DbResult<std::vector<ChartEntry>> parse_chart_apps(Connection& connection, std::string_view text) {
    auto list = parse_chart_list(text);
    if (!list) {
        return std::unexpected(DbError::json(list.error()));
    }
    std::vector<ChartEntry> out;
    out.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto app = TRY(app_by_id(connection, (*list)[i].app));
        // The rank is not stored in the text; it is the entry's place in the list, from 1.
        out.push_back({static_cast<std::uint64_t>(i + 1), (*list)[i].ratings, std::move(app)});
    }
    return out;
}

// An empty optional means no chart is stored under this key, which is not an error. A stored chart
// can still lack a median.
DbResult<std::optional<ChartSnapshot>> read_chart(Db& db, core::CountryCode country,
                                                  core::ChartKind kind, std::string_view category) {
    auto reader = read_connection(db);
    auto row =
        TRY(reader->cached("SELECT at,apps,median FROM charts WHERE country=?1 AND kind=?2 AND "
                           "category=?3"));
    TRY(bind_chart_key(*row, country, kind, category));
    auto found = TRY(row->optional<std::int64_t, std::string, std::optional<std::int64_t>>());
    if (!found) {
        return std::optional<ChartSnapshot>{};
    }
    auto& [at, apps, median] = *found;
    // Uses the same reader again for the app lookups, which is why it is held for the whole
    // function.
    auto entries = TRY(parse_chart_apps(*reader, apps));
    return std::optional<ChartSnapshot>{ChartSnapshot{
        std::string(country), kind, std::string(category), at, std::move(entries), median}};
}

// The answer has three states. An empty outer optional means the chart was not checked on or
// before the day; an empty inner one means it was checked but no rank is stored for the app;
// otherwise the rank is inside. With checks on days 100 and 103, asking for day 102 reads day 100.
// An app ranked on day 99 but not on day 100 has no place then, as older ranks are not searched.
DbResult<OptionalPlace> chart_rank_on(Connection& connection, std::int64_t app_id,
                                      core::CountryCode country, core::ChartKind kind,
                                      std::string_view category, std::int64_t day) {
    // max() gives one row even when nothing matches, with NULL in it, so query_one with an
    // optional fits here.
    auto read_day = TRY(connection.query_one<std::optional<std::int64_t>>(
        "SELECT max(day) FROM chart_checks WHERE country=?1 AND kind=?2 AND category=?3 AND "
        "day<=?4",
        country, kind, category, day));
    if (!read_day) {
        return OptionalPlace{};
    }
    auto rank = TRY(connection.query_optional<std::int64_t>(
        "SELECT rank FROM chart_ranks WHERE app_id=?1 AND country=?2 AND kind=?3 AND "
        "category=?4 AND day=?5",
        app_id, country, kind, category, *read_day));
    return OptionalPlace{rank};
}

DbResult<OptionalPlace> chart_rank_today(Db& db, std::int64_t app_id, core::CountryCode country,
                                         core::ChartKind kind, std::string_view category) {
    // The reader's own clock decides what today is. If the chart has no check yet today, the
    // latest earlier one answers.
    auto reader = read_connection(db);
    return chart_rank_on(*reader, app_id, country, kind, category,
                         day_of(reader->clock().now_secs()));
}

DbResult<std::vector<ChartSpot>> today_chart_ranks(Db& db, std::span<const ChartSpotItem> items) {
    auto reader = read_connection(db);
    const std::int64_t today = day_of(reader->clock().now_secs());
    std::vector<ChartSpot> out;
    for (const auto& item : items) {
        for (const auto& country : item.countries) {
            ChartSpot spot{item.product_id, country.str(), std::nullopt, std::nullopt,
                           std::nullopt};
            // places and kinds are read with the same index, so their orders must match; otherwise
            // a rank would land in another kind's field.
            std::optional<std::int64_t>* places[] = {&spot.free, &spot.grossing, &spot.paid};
            const core::ChartKind kinds[] = {core::ChartKind::free, core::ChartKind::grossing,
                                             core::ChartKind::paid};
            bool any = false;
            for (int k = 0; k < 3; ++k) {
                auto place = TRY(
                    chart_rank_on(*reader, item.app_id, country, kinds[k], item.category, today));
                // Both levels must be set: the first says the chart was checked, the second that
                // the app has a rank.
                if (place && *place) {
                    *places[k] = *place;
                    any = true;
                }
            }
            // A country where the app has no rank in any of the three kinds is left out of the
            // result.
            if (any) {
                out.push_back(std::move(spot));
            }
        }
    }
    return out;
}

// Returns one point for each day from `from` to `to`, both included, so a day's index is day -
// from. A checked day without a rank is {true, 0}, and a day without a check or rank keeps the
// default point. For days 100 to 102, with checks on 100 and 101 and rank 7 on 101, the points are
// {true, 0}, {true, 7} and a default one.
DbResult<std::vector<ChartPoint>> chart_history(Connection& connection, std::int64_t app_id,
                                                core::CountryCode country, core::ChartKind kind,
                                                std::string_view category, std::int64_t from,
                                                std::int64_t to) {
    // This must come first: the unsigned difference below would wrap to a huge number if from were
    // above to.
    if (from > to) {
        return std::vector<ChartPoint>{};
    }
    // A span longer than ten years is cut at its end, so positions still count from `from`.
    if (static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from) >
        static_cast<std::uint64_t>(kMaxSpanDays)) {
        to = from + kMaxSpanDays;
    }
    std::vector<ChartPoint> points(static_cast<std::size_t>(to - from + 1));
    auto days = TRY(connection.query_all<std::int64_t>(
        "SELECT day FROM chart_checks WHERE country=?1 AND kind=?2 AND category=?3 AND day "
        "BETWEEN ?4 AND ?5",
        country, kind, category, from, to));
    for (const auto day : days) {
        // The BETWEEN in the query uses the same, already cut bounds, which keeps this index
        // inside points.
        points[static_cast<std::size_t>(day - from)] = {true, 0};
    }
    auto ranks = TRY(connection.query_all<std::int64_t, std::int64_t>(
        "SELECT day,rank FROM chart_ranks WHERE app_id=?1 AND country=?2 AND kind=?3 AND "
        "category=?4 AND day BETWEEN ?5 AND ?6",
        app_id, country, kind, category, from, to));
    // Runs after the checks, so a real rank replaces the 0 set for that day.
    for (const auto& [day, rank] : ranks) {
        points[static_cast<std::size_t>(day - from)] = {true, rank};
    }
    return points;
}

// Compares only the first and the last stored day in the span; the days between them count in
// days_read and nowhere else.
DbResult<ChartMovers> chart_days_range(Db& db, core::CountryCode country, core::ChartKind kind,
                                       std::string_view category, std::int64_t days) {
    auto reader = read_connection(db);
    const std::int64_t today = day_of(reader->clock().now_secs());
    // The range runs from today - span to today, both included, so a span of 1 covers yesterday
    // and today. Since write_chart deletes days older than kChartDaysKept, a longer span finds no
    // more rows for a chart that is still being written.
    const std::int64_t span = std::clamp<std::int64_t>(days, 1, kMaxSpanDays);
    auto rows = TRY(reader->query_all<std::int64_t, std::string>(
        "SELECT day,apps FROM chart_days WHERE country=?1 AND kind=?2 AND category=?3 AND day "
        "BETWEEN ?4 AND ?5 ORDER BY day",
        country, kind, category, today - span, today));
    ChartMovers out;
    out.kind = kind;
    out.days_read = static_cast<std::int64_t>(rows.size());
    // Two days are needed for a comparison. With fewer, the result has only its kind and days_read
    // filled in, and this is not an error.
    if (rows.size() < 2) {
        return out;
    }
    const auto& [first_day, first_text] = rows.front();
    const auto& [last_day, last_text] = rows.back();
    auto older = parse_chart_day_list(first_text);
    if (!older) {
        return std::unexpected(DbError::json(older.error()));
    }
    auto newer = parse_chart_day_list(last_text);
    if (!newer) {
        return std::unexpected(DbError::json(newer.error()));
    }
    const auto moves = chart_moves(*older, *newer);
    // Each step runs only if the one before it worked; otherwise it passes that error along. The
    // single TRY on the last step therefore returns the first failure, and after it up, down and
    // fresh are known to hold values and can be dereferenced.
    auto up = with_apps(*reader, moves.up);
    auto down = up ? with_apps(*reader, moves.down) : up;
    auto fresh = down ? with_apps(*reader, moves.new_) : down;
    auto gone = TRY(fresh ? with_apps(*reader, moves.gone) : fresh);
    out.up = std::move(*up);
    out.down = std::move(*down);
    out.new_ = std::move(*fresh);
    out.gone = std::move(gone);
    out.from = day_text(first_day);
    out.to = day_text(last_day);
    return out;
}

// The day itself is not counted. write_chart relies on this, as it has already stored today's
// check when it asks.
DbResult<bool> chart_checked_before(Connection& connection, core::CountryCode country,
                                    core::ChartKind kind, std::string_view category,
                                    std::int64_t day) {
    return connection.query_one<bool>(
        "SELECT EXISTS(SELECT 1 FROM chart_checks WHERE country=?1 AND kind=?2 AND category=?3 "
        "AND day<?4)",
        country, kind, category, day);
}

// Has no day limit, so a rank stored today counts as well. Ranks are stored only for apps that
// were watched at the time, so an earlier place of an app not yet watched is not seen.
DbResult<bool> app_ever_charted(Connection& connection, std::int64_t app_id,
                                core::CountryCode country, core::ChartKind kind,
                                std::string_view category) {
    return connection.query_one<bool>(
        "SELECT EXISTS(SELECT 1 FROM chart_ranks WHERE app_id=?1 AND country=?2 AND kind=?3 AND "
        "category=?4)",
        app_id, country, kind, category);
}

}  // namespace velmora::db
