/*
 * Builds the timeline of an app and its product from five sources: rivals' page changes, the app's
 * own releases, chart positions, average ratings and keyword ranks. Each source appends Happening
 * items covering the same window of days ending today, and a final stable sort puts the newest
 * first and cuts the list to 40. The helpers ahead of list_happenings decide whether a change is
 * worth a line and how it is worded, returning nothing for small ones.
 */
#include "velmora/db/library/timeline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "velmora/core/stores/country.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/library/change_texts.hpp"
#include "velmora/db/library/keyword_moves.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/short_names.hpp"
#include "velmora/db/results/charts.hpp"

namespace velmora::db {

namespace {

constexpr std::array<std::pair<core::ChartKind, std::string_view>, 3> chart_kinds{
    {{core::ChartKind::free, "top free"},
     {core::ChartKind::grossing, "top grossing"},
     {core::ChartKind::paid, "top paid"}}};

// Loops, so a repeated prefix goes as well: "Version Version 2.1" becomes "2.1".
std::string strip_leading_version(std::string_view text) {
    static constexpr std::string_view prefix = "Version ";
    while (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    return std::string(text);
}

// The chart line for one chart over the window, when there is one.
std::optional<std::string> chart_text(const std::vector<ChartPoint>& points, std::string_view label,
                                      std::string_view country_name, std::size_t& last_index) {
    // Only the first and last checked points count; whatever happened between them is ignored.
    // Unchecked points are skipped because their rank says nothing.
    std::optional<std::size_t> first, last;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i].checked)
            continue;
        if (!first)
            first = i;
        last = i;
    }
    // At least two checked points are needed. With exactly one, first equals last and there is
    // nothing to compare.
    if (!first || *first >= *last)
        return std::nullopt;
    last_index = *last;
    const std::int64_t start = points[*first].rank;
    const std::int64_t end = points[*last].rank;
    // Rank 0 on a checked day stands for being absent from the chart, so 0 to 8 reads as entering
    // at 8 and 8 to 0 as dropping out. Absent at both ends gives no line.
    if (start == 0 && end >= 1)
        return fmt::format("Into {} at {}, {}", label, end, country_name);
    if (start >= 1 && end == 0)
        return fmt::format("Out of {}, {}", label, country_name);
    if (start >= 1 && end >= 1) {
        // A smaller rank is better, so start minus end is positive for a climb: from 12 to 7 gives
        // 5, "Up 5 places". Moves of one or two places are left out.
        const std::int64_t d = start - end;
        if (d >= 3)
            return fmt::format("Up {} places in {}, {}", d, label, country_name);
        if (d <= -3)
            return fmt::format("Down {} places in {}, {}", -d, label, country_name);
    }
    return std::nullopt;
}

bool top_ten(const RankState& s) {
    return s.state == RankState::Kind::ranked && s.rank >= 1 && s.rank <= 10;
}
bool below_ten(const RankState& s) {
    return s.state == RankState::Kind::ranked && s.rank >= 11;
}

// Describes crossings, not distances: 14 to 6 entered the top 10, 6 to 14 left it, and 14 to 25
// says nothing. A keyword absent from the results counts as entering only when its new rank is 10
// or better.
std::optional<std::string_view> keyword_phrase(const RankState& baseline, const RankState& newest) {
    if ((baseline.state == RankState::Kind::not_in_results || below_ten(baseline)) &&
        top_ten(newest))
        return "entered the top 10";
    if (top_ten(baseline) && below_ten(newest))
        return "left the top 10";
    if (baseline.state == RankState::Kind::ranked &&
        newest.state == RankState::Kind::not_in_results)
        return "left the results";
    return std::nullopt;
}

}  // namespace

DbResult<std::vector<Happening>> list_happenings(Db& db, std::int64_t product, std::int64_t app_id,
                                                 const std::vector<core::CountryCode>& countries,
                                                 std::string_view category, std::int64_t days) {
    const std::int64_t today = day_of(db.clock().now_secs());
    const std::int64_t window = clamp_days(days);
    const std::int64_t start = today - window;

    StoreApp app;
    {
        auto reader = read_connection(db);
        auto found = TRY(app_by_id(*reader, app_id));
        app = std::move(found);
    }
    const std::string app_short = short_app_name(app.name).first;
    std::vector<Happening> items;

    auto news = TRY(rival_page_news(db, product, window));
    for (auto& change : news) {
        // Copied out here because change.app is moved into the item further down.
        const std::string rival_short = short_app_name(change.app.name).first;
        std::string text =
            change.what == "version"
                ? fmt::format("{} released {}", rival_short, strip_leading_version(change.text))
                : fmt::format("{}: {}", rival_short, core::lowercase_first(change.text));
        items.push_back(
            Happening{change.day, "rival", std::move(text), std::move(change.app), std::nullopt});
    }

    auto changes = TRY(list_page_changes(db, app_id, 30));
    std::vector<std::string> released;  // the versions already said, "?" for an unknown one
    for (const auto& change : changes) {
        auto day = TRY(parse_day(change.day));
        // The list isn't limited to the window, so older changes are dropped here, along with
        // changes to anything but the version.
        if (day < start || change.what != "version")
            continue;
        const std::string value = change.after.value_or("?");
        // A version that turns up in several changes is reported once, with the day of the first
        // one in the list.
        if (std::find(released.begin(), released.end(), value) != released.end())
            continue;
        released.push_back(value);
        items.push_back(
            Happening{change.day, "version",
                      fmt::format("{} released {}", app_short, change.after.value_or("")),
                      std::nullopt, std::nullopt});
    }

    if (!countries.empty()) {
        auto reader = read_connection(db);
        for (const auto& code : countries) {
            const core::Country* country = core::country_by_code(code);
            // A code missing from the country table still gets its lines, with the code itself as
            // the name.
            const std::string name = country ? country->name : code.str();
            for (const auto& [kind, label] : chart_kinds) {
                auto points =
                    TRY(chart_history(*reader, app_id, code, kind, category, start, today));
                std::size_t last = 0;
                if (auto text = chart_text(points, label, name, last))
                    items.push_back(Happening{day_text(start + static_cast<std::int64_t>(last)),
                                              "chart", std::move(*text), std::nullopt, code.str()});
            }
            auto rows = TRY(reader->query_all<std::int64_t, double>(
                "SELECT day,average FROM ratings WHERE app_id=?1 AND country=?2 AND day>=?3 AND "
                "average IS NOT NULL "
                "ORDER BY day",
                app_id, code, start));
            // Compares the oldest and newest average in the window as rounded text, so 4.512 to
            // 4.514 gives "4.51" twice and no item. A single row equals itself and is silent too.
            if (!rows.empty()) {
                const std::string first = fmt::format("{:.2f}", std::get<1>(rows.front()));
                const std::string last = fmt::format("{:.2f}", std::get<1>(rows.back()));
                if (first != last)
                    items.push_back(Happening{
                        day_text(std::get<0>(rows.back())), "rating",
                        fmt::format("Average in {} went from {} to {}", name, first, last),
                        std::nullopt, code.str()});
            }
        }
    }

    auto moves = TRY(keyword_moves(db, product, window));
    // The moves come in no defined order; tracking order keeps the timeline the same every time.
    std::sort(moves.begin(), moves.end(),
              [](const auto& a, const auto& b) { return a.move.tracked_id < b.move.tracked_id; });
    // Keyword items carry today's date, because they compare a baseline with the newest state and
    // not two known days.
    const std::string today_text = day_text(today);
    for (const auto& m : moves) {
        if (auto phrase = keyword_phrase(m.baseline, m.newest))
            items.push_back(Happening{today_text, "keyword",
                                      fmt::format("\u201c{}\u201d {}", m.move.text, *phrase),
                                      std::nullopt, m.move.country});
    }

    // Being stable, the sort keeps the order of insertion within a day: rivals, own versions, then
    // charts and rating country by country, then keywords. That order also decides which items of
    // the oldest remaining day the cut to 40 drops.
    std::stable_sort(items.begin(), items.end(),
                     [](const Happening& a, const Happening& b) { return a.day > b.day; });
    if (items.size() > 40)
        items.resize(40);
    return items;
}

}  // namespace velmora::db
