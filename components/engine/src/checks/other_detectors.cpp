/*
 * Finds the alerts that follow from a fresh check of a page, reviews, a chart, a developer or a
 * search suggestion. Each detector first leaves early if nothing changed, then loads the tracked
 * products and matches them with the app, developer or keyword at hand. For a match it builds a
 * JSON event with the fields alert_text reads and passes it to insert_alert_events with a rule
 * name, a key and the product. The first database error ends the detector, and events inserted
 * before it are not undone here.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "velmora/core/json/optional_json.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/db/foundation/country_text.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/engine/checks/alert_events.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {

namespace {

// A product can have an app in either store, and a match on one of them is enough.
bool has_app(const db::Product& p, std::int64_t app_id) {
    return (p.ios && p.ios->id == app_id) || (p.play && p.play->id == app_id);
}

bool has_app(const db::Rival& r, std::int64_t app_id) {
    return (r.ios && r.ios->id == app_id) || (r.play && r.play->id == app_id);
}

// Rounds for display only: 4.4567 becomes 4.46. A value that is not finite becomes null, since
// JSON has no number for it.
nlohmann::json rating_json(double value) {
    const double r = round_two(value);
    if (!std::isfinite(r))
        return nullptr;
    return r;
}

}  // namespace

db::DbResult<void> detect_page_alerts(Engine& engine, std::int64_t app_id, std::string_view country,
                                      std::optional<double> previous, std::optional<double> now,
                                      const std::vector<core::PageChange>& changes) {
    // Two missing ratings count as equal, one missing rating does not. In that case the loop still
    // runs, but the rating part needs both values and raises nothing.
    const bool same_ratings = (!previous && !now) || (previous && now && *previous == *now);
    if (changes.empty() && same_ratings)
        return {};
    const auto settings = settings_snapshot(engine);
    auto products = live_apps(*engine.db);
    if (!products)
        return std::unexpected(products.error());
    for (const auto& product : *products) {
        // This part is about the user's own app: it needs a rating limit in the settings and a
        // product that follows this country. The drop is judged on the exact averages, so the
        // rounded numbers in the text may seem to differ by slightly more or less than the limit.
        if (has_app(product, app_id) && previous && now) {
            const auto value = rule_value(settings, "rating");
            const bool in_country = std::find(product.countries.begin(), product.countries.end(),
                                              country) != product.countries.end();
            if (value && in_country && rating_drop_due(*previous, *now, *value)) {
                nlohmann::json e = {{"type", "rating_drop"},
                                    {"app", product.name},
                                    {"country", std::string(country)},
                                    {"from", rating_json(*previous)},
                                    {"to", rating_json(*now)}};
                if (auto r = insert_alert_events(engine, "rating",
                                                 fmt::format("rating:{}:{}", app_id, country),
                                                 product.id, e);
                    !r) {
                    return r;
                }
            }
        }
        // From here on the app is looked at as a rival. The same app can be one product's own app
        // and another's rival, so both parts run for each product.
        if (changes.empty())
            continue;
        for (const auto& rival : product.rivals) {
            if (!has_app(rival, app_id))
                continue;
            // One event per changed part, with the part in the key: a new name and a new icon of
            // the same rival give two events with different keys.
            for (const auto& change : changes) {
                nlohmann::json e = {
                    {"type", "rival_changed"}, {"rival", rival.name}, {"what", change.what}};
                if (auto r = insert_alert_events(engine, "rival",
                                                 fmt::format("rival:{}:{}", app_id, change.what),
                                                 product.id, e);
                    !r) {
                    return r;
                }
            }
        }
    }
    return {};
}

db::DbResult<void> detect_review_alerts(Engine& engine, std::int64_t app_id,
                                        const std::vector<db::ReviewRow>& reviews) {
    if (reviews.empty())
        return {};
    auto products = live_apps(*engine.db);
    if (!products)
        return std::unexpected(products.error());
    // 345600 seconds is four days. Reviews of that age or older are passed over, so old ones that
    // storage only now receives raise no alert.
    const std::int64_t oldest = engine.clock->now_secs() - 345600;
    for (const auto& product : *products) {
        if (!has_app(product, app_id))
            continue;
        for (const auto& review : reviews) {
            if (review.at <= oldest)
                continue;
            // The star count is not tested in this loop; it only travels in the event. The title
            // is cut to 120 characters to keep the text short.
            nlohmann::json e = {{"type", "low_review"},
                                {"app", product.name},
                                {"country", review.country},
                                {"stars", review.stars},
                                {"title", core::first_chars(review.title, 120)}};
            // The key names the review alone, so two products that share the app pass the same key
            // with different product ids.
            if (auto r = insert_alert_events(engine, "review", fmt::format("review:{}", review.id),
                                             product.id, e);
                !r) {
                return r;
            }
        }
    }
    return {};
}

db::DbResult<void> detect_chart_alerts(Engine& engine, std::string_view kind,
                                       std::string_view category, std::string_view country,
                                       const std::vector<db::WatchedChartPlace>& entries) {
    // Looks for at least one entry not seen before, so the usual run with no newcomer costs no
    // product query.
    const bool any =
        std::any_of(entries.begin(), entries.end(), [](const auto& e) { return !e.seen; });
    if (!any)
        return {};
    auto products = live_apps(*engine.db);
    if (!products)
        return std::unexpected(products.error());
    for (const auto& entry : entries) {
        if (entry.seen)
            continue;
        for (const auto& product : *products) {
            // Only the iOS app is compared, as these charts come from the App Store.
            if (!product.ios || product.ios->id != entry.app_id)
                continue;
            // The chart's name goes into the text as "top" and its kind, without the category. The
            // category is in the key, so one app entering two categories gives two different keys.
            nlohmann::json e = {{"type", "entered_chart"},
                                {"app", product.name},
                                {"chart", fmt::format("top {}", kind)},
                                {"country", std::string(country)},
                                {"to", entry.rank}};
            if (auto r = insert_alert_events(
                    engine, "chart",
                    fmt::format("chart:{}:{}:{}:{}", entry.app_id, country, kind, category),
                    product.id, e);
                !r) {
                return r;
            }
        }
    }
    return {};
}

db::DbResult<void> detect_developer_alerts(Engine& engine, std::string_view developer_id,
                                           const db::DeveloperAppChanges& changes) {
    if (changes.appeared.empty() && changes.gone.empty())
        return {};
    auto developers = db::list_developers(*engine.db);
    if (!developers)
        return std::unexpected(developers.error());
    // Points into the developers list, which lives until the function returns, so the list must
    // not be changed or moved while dev is in use.
    const db::Developer* dev = nullptr;
    for (const auto& d : *developers) {
        if (d.id == developer_id) {
            dev = &d;
            break;
        }
    }
    // Alerts belong to a product, so a developer that is not tied to one raises none.
    if (dev == nullptr || !dev->product_id)
        return {};
    // Appeared and gone apps differ only in event type and key prefix, so one lambda serves both.
    // It captures dev by reference and reads product_id without a check, which holds because of
    // the test above. These events go under the same "rival" rule as page changes.
    const auto send =
        [&](const char* type, const char* prefix,
            const std::vector<std::pair<std::string, std::string>>& apps) -> db::DbResult<void> {
        for (const auto& [key, name] : apps) {
            nlohmann::json e = {{"type", type}, {"developer", dev->name}, {"app", name}};
            if (auto r = insert_alert_events(engine, "rival", fmt::format("{}:{}", prefix, key),
                                             *dev->product_id, e);
                !r) {
                return r;
            }
        }
        return {};
    };
    // New apps go first; if one of them fails to insert, the gone ones are not tried.
    if (auto r = send("developer_new_app", "dev_new", changes.appeared); !r)
        return r;
    return send("developer_gone_app", "dev_gone", changes.gone);
}

db::DbResult<void> detect_suggest_alerts(Engine& engine, std::string_view keyword,
                                         std::string_view country,
                                         std::optional<std::int64_t> previous,
                                         std::optional<std::int64_t> today) {
    // Decided before any query, so an unchanged or later suggestion ends here without touching the
    // database. The type it returns is also the start of the key, as in "suggest_sooner:de:habit
    // tracker".
    const auto type = decide_suggest_event(previous, today);
    if (!type)
        return {};
    const auto code = TRY(db::country_of(country));
    auto products = live_apps(*engine.db);
    if (!products)
        return std::unexpected(products.error());
    for (const auto& product : *products) {
        // Asked for each product, since one product may track the keyword in this country and
        // another may not. The match is exact, so keyword must come in the same form as the stored
        // ones.
        auto norms = db::tracked_norms(*engine.db, product.id, code);
        if (!norms)
            return std::unexpected(norms.error());
        if (!norms->contains(std::string(keyword)))
            continue;
        // Either number may be absent: a started suggestion has no "from" and a gone one has no
        // "to".
        nlohmann::json e = {{"type", std::string(*type)},
                            {"app", product.name},
                            {"keyword", std::string(keyword)},
                            {"country", std::string(country)},
                            {"from", core::optional_json(previous)},
                            {"to", core::optional_json(today)}};
        if (auto r = insert_alert_events(
                engine, "suggest", fmt::format("{}:{}:{}", *type, country, keyword), product.id, e);
            !r) {
            return r;
        }
    }
    return {};
}

}  // namespace velmora::engine
