/*
 * Builds the chart view of one app: its rank lines over a window of days, its places in several
 * countries, and the apps of the chart it belongs to. The page data read first settles the
 * category and whether the app is paid, and everything after depends on those two. Ranks are then
 * read per chart kind and per country through one shared read connection, and the countries are
 * sorted before the surrounding chart is added. A second step turns the finished structure into
 * JSON, writing null wherever a rank, change or median is absent.
 */
#include "velmora/engine/library/app_charts.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/engine/checks/plan_rules.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {
namespace {

// The order matters: the country rows below read index 0 as free, 1 as grossing and 2 as paid, so
// another order would put ranks under the wrong names.
constexpr auto kKinds = core::chart_kinds_in_name_order;

using Rank = std::optional<std::optional<std::int64_t>>;  // none: never checked

// The subtraction runs from the older rank to today's, so a climb is positive: rank 12 at the
// start and 5 today give 7, while 5 then 12 gives -7. When either rank is absent there is no
// change to report, which is different from a change of 0.
std::optional<std::int64_t> change_of(const std::optional<std::int64_t>& first,
                                      const std::optional<std::int64_t>& today) {
    if (!first || !today)
        return std::nullopt;
    return *first - *today;
}

nlohmann::ordered_json opt(const std::optional<std::int64_t>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json app_json(const db::StoreApp& app) {
    nlohmann::ordered_json out;
    out["id"] = app.id;
    out["store"] = std::string(core::store_text(app.store));
    out["key"] = app.key;
    out["name"] = app.name;
    out["developer"] = app.developer;
    out["icon"] = app.icon ? nlohmann::ordered_json(*app.icon) : nlohmann::ordered_json(nullptr);
    out["category"] =
        app.category ? nlohmann::ordered_json(*app.category) : nlohmann::ordered_json(nullptr);
    return out;
}

}  // namespace

// Looks for a digit from 1 to 9 instead of parsing the text, so currency signs and separators
// don't matter. "$0.00" and a word without digits count as not paid, "0,99" counts as paid, and an
// absent price is not paid.
bool is_paid_price(const std::optional<std::string>& price) {
    if (!price)
        return false;
    return std::any_of(price->begin(), price->end(), [](char c) { return c >= '1' && c <= '9'; });
}

// An empty optional means that there is nothing to chart, because the app has no page for this
// country or no chart category. Storage failures come back as errors instead, so callers have to
// tell the two apart.
ApiResult<std::optional<AppCharts>> app_charts(Engine& engine, std::int64_t app_id,
                                               const std::vector<core::CountryCode>& countries,
                                               core::CountryCode country,
                                               const std::optional<std::string>& category,
                                               std::int64_t days) {
    auto& db = *engine.db;
    auto pages = TRY(from_db(db::read_page_info(db, app_id, country)));
    const auto found = pages.find(app_id);
    if (found == pages.end())
        return std::optional<AppCharts>{};
    const auto& info = found->second;

    // Points into the page's category list, so it stays usable only as long as `pages` lives and
    // that list is unchanged.
    const core::Category* chosen = nullptr;
    if (category) {
        for (const auto& c : info.categories) {
            if (c.id == *category) {
                chosen = &c;
                break;
            }
        }
    }
    // Reached when no category was asked for or the app's page doesn't list the one asked for. The
    // first category that has a chart is used then. A requested category found above is taken
    // without this chart test.
    if (chosen == nullptr) {
        for (const auto& c : info.categories) {
            if (is_chart_category(c.id)) {
                chosen = &c;
                break;
            }
        }
    }
    if (chosen == nullptr)
        return std::optional<AppCharts>{};

    AppCharts out;
    out.category = chosen->id;
    out.category_name = chosen->name;
    out.country = country.str();
    out.paid_app = is_paid_price(info.price);
    out.categories = info.categories;

    // Below -3,660 the window is as empty as at 0, and its first day stays a day the day
    // arithmetic can reach.
    days = std::clamp(days, -kMaxChartDays, kMaxChartDays);
    const auto today = db::day_of(db::now_secs(db.clock()));
    // Both ends count, hence the plus one: 7 days start at today - 6, and 1 day starts today,
    // which makes every known change 0. With 0 or fewer days the first day lies after today.
    const auto first = today - days + 1;
    out.from = db::day_text(first);

    {
        // The connection is shared by all the rank reads and given up at the end of this block,
        // before the surrounding chart is read through `db`.
        auto reader = db::read_connection(db);
        for (auto kind : kKinds) {
            ChartLine line;
            line.kind = std::string(core::chart_kind_name(kind));
            auto now = TRY(
                from_db(db::chart_rank_on(*reader, app_id, country, kind, out.category, today)));
            // The outer optional tells whether the chart was checked today, the inner one whether
            // the app had a rank in it. A checked chart without the app therefore gives `checked`
            // true and `now` empty.
            line.checked = now.has_value();
            if (now)
                line.now = *now;
            auto points = TRY(from_db(
                db::chart_history(*reader, app_id, country, kind, out.category, first, today)));
            for (const auto& p : points) {
                // A day without a check becomes an empty point instead of being dropped, so it
                // can't be mistaken for a rank.
                line.points.push_back(p.checked ? std::optional<std::int64_t>(p.rank)
                                                : std::nullopt);
            }
            out.lines.push_back(std::move(line));
        }

        for (const auto& code : countries) {
            ChartCountry row;
            row.country = code.str();
            std::array<std::optional<std::int64_t>, 3> ranks, changes;
            for (std::size_t k = 0; k < kKinds.size(); ++k) {
                auto now = TRY(from_db(
                    db::chart_rank_on(*reader, app_id, code, kKinds[k], out.category, today)));
                auto then = TRY(from_db(
                    db::chart_rank_on(*reader, app_id, code, kKinds[k], out.category, first)));
                // One checked chart kind is enough to mark the whole country as checked today; the
                // older day has no say in it.
                if (now.has_value())
                    row.checked = true;
                // Flattens "never checked" and "checked but not ranked" into the same empty rank,
                // since `checked` already keeps the difference for the row.
                ranks[k] = now.value_or(std::nullopt);
                changes[k] = change_of(then.value_or(std::nullopt), ranks[k]);
            }
            row.free = ranks[0];
            row.free_change = changes[0];
            row.grossing = ranks[1];
            row.grossing_change = changes[1];
            row.paid = ranks[2];
            row.paid_change = changes[2];
            out.countries.push_back(std::move(row));
        }
        // Gives 0 to the chosen country when ranked, 1 to other ranked countries, 2 to the chosen
        // country when unranked and 3 to the rest. Being ranked thus outweighs being the chosen
        // country.
        auto group = [&](const ChartCountry& r) {
            const bool ranked = r.free || r.grossing || r.paid;
            return (ranked ? 0 : 2) + (r.country == country.text() ? 0 : 1);
        };
        // The stable sort keeps the caller's order of countries within each group.
        std::stable_sort(
            out.countries.begin(), out.countries.end(),
            [&](const ChartCountry& a, const ChartCountry& b) { return group(a) < group(b); });
    }

    // Paid apps are shown among the paid chart and the others among the free one. Without a stored
    // chart, `around` and `median` keep their initial values and the result is still returned.
    auto chart = TRY(from_db(db::read_chart(
        db, country, out.paid_app ? core::ChartKind::paid : core::ChartKind::free, out.category)));
    if (chart) {
        out.around = std::move(chart->apps);
        out.median = chart->median;
    }
    return std::optional<AppCharts>(std::move(out));
}

// Keys come out in the order they are set here, because the ordered JSON type keeps insertion
// order. Empty points are written as null, so a line keeps its number of points.
nlohmann::ordered_json app_charts_json(const AppCharts& charts) {
    nlohmann::ordered_json out;
    out["category"] = charts.category;
    out["categoryName"] = charts.category_name;
    out["country"] = charts.country;
    out["from"] = charts.from;
    auto lines = nlohmann::ordered_json::array();
    for (const auto& line : charts.lines) {
        auto points = nlohmann::ordered_json::array();
        for (const auto& p : line.points)
            points.push_back(opt(p));
        lines.push_back({{"kind", line.kind},
                         {"points", std::move(points)},
                         {"now", opt(line.now)},
                         {"checked", line.checked}});
    }
    out["lines"] = std::move(lines);
    auto countries = nlohmann::ordered_json::array();
    for (const auto& r : charts.countries) {
        countries.push_back({{"country", r.country},
                             {"free", opt(r.free)},
                             {"freeChange", opt(r.free_change)},
                             {"grossing", opt(r.grossing)},
                             {"grossingChange", opt(r.grossing_change)},
                             {"paid", opt(r.paid)},
                             {"paidChange", opt(r.paid_change)},
                             {"checked", r.checked}});
    }
    out["countries"] = std::move(countries);
    auto around = nlohmann::ordered_json::array();
    for (const auto& e : charts.around) {
        around.push_back({{"rank", e.rank},
                          {"app", app_json(e.app)},
                          {"ratings", e.ratings ? nlohmann::ordered_json(*e.ratings)
                                                : nlohmann::ordered_json(nullptr)}});
    }
    out["around"] = std::move(around);
    auto categories = nlohmann::ordered_json::array();
    for (const auto& c : charts.categories)
        categories.push_back({{"id", c.id}, {"name", c.name}});
    out["categories"] = std::move(categories);
    out["paidApp"] = charts.paid_app;
    out["median"] = opt(charts.median);
    return out;
}

}  // namespace velmora::engine
