/*
 * Stores one reading of a store chart and reports where the watched apps stand in it. Each entry's
 * app is upserted first, because the resulting ids go into the JSON lists and the rank rows. The
 * current chart is overwritten in charts, while chart_checks, chart_days and chart_ranks hold one
 * state per day, so a second reading on the same day replaces the lists and ranks of the first.
 * The rank rows are written only for watched apps.
 */
#include "velmora/db/results/chart_writes.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "velmora/core/text/utf8.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/json_text.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/results/charts.hpp"

namespace velmora::db {

namespace {

// SQLite integers are signed 64-bit, so a larger count is held at the top value and does not turn
// negative.
std::int64_t clamped(std::uint64_t count) {
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(count, top));
}

// [[app id, rating count or null], ...]
DbResult<std::string> apps_text(std::span<const ChartRead> entries,
                                std::span<const std::int64_t> ids) {
    auto list = nlohmann::json::array();
    // ids[i] must belong to entries[i]; write_chart fills ids in entry order to keep this true.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        nlohmann::json count = nullptr;
        if (entries[i].ratings) {
            count = *entries[i].ratings;
        }
        list.push_back(nlohmann::json::array({ids[i], std::move(count)}));
    }
    return json_text(list);
}

// [[app id, release date or null], ...]
DbResult<std::string> day_text(std::span<const ChartRead> entries,
                               std::span<const std::int64_t> ids) {
    auto list = nlohmann::json::array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        nlohmann::json released = nullptr;
        if (entries[i].app.released) {
            released = chart_release_date(*entries[i].app.released);
        }
        list.push_back(nlohmann::json::array({ids[i], std::move(released)}));
    }
    return json_text(list);
}

}  // namespace

// Gives a median only when more than half of the entries have a count: 2 of 4 gives none, 3 of 5
// gives one. That test also turns away an empty chart, so middle always points at an element. With
// an even number of counts the upper of the two middle ones is taken: 10, 20, 30, 40 gives 30.
std::optional<std::int64_t> chart_median(std::span<const ChartRead> entries) {
    std::vector<std::uint64_t> counts;
    for (const auto& entry : entries) {
        if (entry.ratings) {
            counts.push_back(*entry.ratings);
        }
    }
    if (2 * counts.size() <= entries.size()) {
        return std::nullopt;
    }
    const auto middle = counts.begin() + static_cast<std::ptrdiff_t>(counts.size() / 2);
    std::nth_element(counts.begin(), middle, counts.end());
    return clamped(*middle);
}

std::string chart_release_date(std::string_view released) {
    constexpr std::size_t date_length = 10;
    if (released.size() <= date_length) {
        return std::string(released);
    }
    // Byte 10 must start a character, or the cut would split one and leave broken UTF-8; such a
    // text is kept whole. "2024-05-01T07:00:00Z" becomes "2024-05-01".
    if (!core::is_char_start(released, date_length)) {
        return std::string(released);
    }
    return std::string(released.substr(0, date_length));
}

DbResult<std::vector<WatchedChartPlace>> write_chart(WriteTx& writer, core::CountryCode country,
                                                     core::ChartKind kind,
                                                     std::string_view category,
                                                     std::span<const ChartRead> entries) {
    const std::int64_t now = writer.clock().now_secs();
    const std::int64_t today = day_of(now);

    std::vector<std::int64_t> ids;
    ids.reserve(entries.size());
    for (const auto& entry : entries) {
        auto id = TRY(upsert_app(writer, entry.app, now));
        ids.push_back(id);
    }
    auto apps = TRY(apps_text(entries, ids));
    auto days = TRY(day_text(entries, ids));

    // coalesce keeps the stored median when this reading has too few counts for a new one; the
    // time and the list are always replaced.
    TRY(
        writer.run("INSERT INTO charts VALUES (?1,?2,?3,?4,?5,?6) ON CONFLICT DO UPDATE SET "
                   "at=excluded.at,apps=excluded.apps,median=coalesce(excluded.median,median)",
                   country, kind, category, now, apps, chart_median(entries)));
    TRY(writer.run("INSERT OR IGNORE INTO chart_checks VALUES (?1,?2,?3,?4)", country, kind,
                   category, today));
    TRY(writer.run("INSERT OR REPLACE INTO chart_days VALUES (?1,?2,?3,?4,?5)", country, kind,
                   category, today, days));
    TRY(writer.run("DELETE FROM chart_days WHERE country=?1 AND kind=?2 AND category=?3 AND day<?4",
                   country, kind, category, today - kChartDaysKept));
    // Clears today's ranks before they are written again, so an app that left the chart since an
    // earlier reading today does not keep its old place.
    TRY(writer.run(
        "DELETE FROM chart_ranks WHERE country=?1 AND kind=?2 AND category=?3 AND day=?4", country,
        kind, category, today));

    std::vector<WatchedChartPlace> watched;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::int64_t app_id = ids[i];
        const auto rank = static_cast<std::int64_t>(i + 1);
        auto is_watched = TRY(
            writer.query_optional<std::int64_t>("SELECT 1 FROM watched WHERE app_id=?1", app_id));
        if (!is_watched) {
            continue;
        }
        auto checked_before = TRY(chart_checked_before(writer, country, kind, category, today));
        // Must run before the insert below, whose row would make the answer true for every watched
        // app.
        auto charted_before = TRY(app_ever_charted(writer, app_id, country, kind, category));
        TRY(writer.run("INSERT OR REPLACE INTO chart_ranks VALUES (?1,?2,?3,?4,?5,?6)", app_id,
                       country, kind, category, today, rank));
        // The last value is false only for an app with no stored rank in a chart that was checked
        // on an earlier day. On a chart's first day it is true, since there is nothing earlier to
        // compare with.
        watched.push_back({app_id, rank, !checked_before || charted_before});
    }
    return watched;
}

DbResult<std::vector<WatchedChartPlace>> store_chart(Db& db, core::CountryCode country,
                                                     core::ChartKind kind,
                                                     std::string_view category,
                                                     std::span<const ChartRead> entries) {
    // Runs the whole of write_chart in one transaction; a caller that already has a WriteTx uses
    // write_chart directly.
    return write_transaction(
        db, [&](WriteTx& w) { return write_chart(w, country, kind, category, entries); });
}

}  // namespace velmora::db
