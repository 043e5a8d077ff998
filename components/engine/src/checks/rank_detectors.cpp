/*
 * Turns the rank changes found by one search into alert events, with one entry point for the App
 * Store and one for Google Play. Both read the thresholds from the settings, walk the live apps,
 * find the change that belongs to the product's app and pass over products that do not follow the
 * query. A decide function then picks at most one rank event per product, which is stored under
 * its rule and a key. The App Store side also compares each product with its rivals. The first
 * database error ends the work and is returned.
 */
#include <fmt/format.h>

#include "velmora/core/json/optional_json.hpp"
#include "velmora/core/result.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/engine/checks/alert_events.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {

namespace {

// Being outside the results and being unknown both become null; only a placed rank gives a number.
nlohmann::json place_json(RankPlace p) {
    if (p.kind == RankPlace::Kind::placed)
        return p.place;
    return nullptr;
}

// The alert rule a rank event counts under, and the start of its key: the App Store's names, the
// same with a "p" before them on Google Play.
struct RankAlertKind {
    // Points at string literals, so the view stays valid after the function that made it returns.
    std::string_view rule;
    std::string prefix;
};

// Entering and leaving the top share the rule "top" but not the key: leaving it starts the key
// with "out" on the App Store and "pout" on Google Play.
RankAlertKind rank_alert_kind(RankEvent event, bool play) {
    const std::string_view p = play ? "p" : "";
    switch (event) {
        case RankEvent::entered_top:
            return {"top", fmt::format("{}top", p)};
        case RankEvent::left_top:
            return {"top", fmt::format("{}out", p)};
        case RankEvent::moved:
            return {"move", fmt::format("{}move", p)};
        case RankEvent::left_results:
            return {"left", fmt::format("{}left", p)};
    }
    return {"top", ""};  // not reached
}

// The members every rank event has.
nlohmann::json rank_event_json(RankEvent event, std::string_view app, std::string_view keyword,
                               std::string_view country, nlohmann::json from) {
    return {{"type", std::string(rank_event_type(event))},
            {"app", std::string(app)},
            {"keyword", std::string(keyword)},
            {"country", std::string(country)},
            {"from", std::move(from)}};
}

// The change a check recorded for one store app, or null when it has none.
template <typename Change>
const Change* change_for(const std::vector<Change>& changes, std::int64_t app) {
    for (const auto& c : changes) {
        if (c.app == app)
            return &c;
    }
    return nullptr;
}

// Whether the product follows the checked query.
db::DbResult<bool> follows_query(Engine& engine, std::int64_t product, std::int64_t query_id) {
    auto queries = db::product_query_ids(*engine.db, product);
    if (!queries)
        return std::unexpected(queries.error());
    return queries->contains(query_id);
}

// Records a rank event under its rule, keyed by the query and the product.
db::DbResult<void> insert_rank_event(Engine& engine, RankEvent event, bool play,
                                     std::int64_t query_id, std::int64_t product,
                                     const nlohmann::json& e) {
    const auto kind = rank_alert_kind(event, play);
    return insert_alert_events(engine, kind.rule,
                               fmt::format("{}:{}:{}", kind.prefix, query_id, product), product, e);
}

}  // namespace

RankPlace rank_place(const db::RankState& state) {
    using K = db::RankState::Kind;
    switch (state.state) {
        case K::ranked:
            return RankPlace::at(state.rank);
        case K::not_in_results:
            return RankPlace::outside();
        // Any state other than the two above counts as unknown, which keeps it apart from a search
        // that really did not list the app.
        default:
            return RankPlace::unknown();
    }
}

db::DbResult<void> detect_rank_alerts(Engine& engine, std::int64_t query_id,
                                      std::string_view keyword, std::string_view country,
                                      const std::vector<db::RankChange>& changes) {
    if (changes.empty())
        return {};
    const auto settings = settings_snapshot(engine);
    const std::uint32_t top = app_store_threshold(rule_value(settings, "top"));
    const std::uint32_t move = app_store_threshold(rule_value(settings, "move"));
    auto products = live_apps(*engine.db);
    if (!products)
        return std::unexpected(products.error());
    for (const auto& product : *products) {
        if (!product.ios)
            continue;
        const auto* change = change_for(changes, product.ios->id);
        // This test comes before follows_query because it only looks through memory, while that
        // one reads the database.
        if (change == nullptr)
            continue;
        const bool follows = TRY(follows_query(engine, product.id, query_id));
        if (!follows)
            continue;
        const RankPlace before = rank_place(change->before);
        const RankPlace after = rank_place(change->now);
        if (auto event = decide_rank_event(before, after, top, move)) {
            nlohmann::json e =
                rank_event_json(*event, product.name, keyword, country, place_json(before));
            // An app that left the results has no new place to report. The threshold is added only
            // to the two events about the top.
            if (*event != RankEvent::left_results)
                e["to"] = place_json(after);
            if (*event == RankEvent::entered_top || *event == RankEvent::left_top)
                e["top"] = top;
            TRY(insert_rank_event(engine, *event, false, query_id, product.id, e));
        }
        // Passing can be judged only if both apps had a place before and have one now, so the
        // rivals are skipped when the product lacks either. This runs even if no rank event was
        // raised above.
        if (before.kind != RankPlace::Kind::placed || after.kind != RankPlace::Kind::placed) {
            continue;
        }
        for (const auto& rival : product.rivals) {
            if (!rival.ios)
                continue;
            const auto* theirs = change_for(changes, rival.ios->id);
            if (theirs == nullptr)
                continue;
            const RankPlace rb = rank_place(theirs->before);
            const RankPlace ra = rank_place(theirs->now);
            if (rb.kind != RankPlace::Kind::placed || ra.kind != RankPlace::Kind::placed)
                continue;
            // The product was ahead before and the rival is ahead now. With the product going from
            // 4 to 6 and the rival from 7 to 5, 4 < 7 and 5 < 6 hold, so it counts. The product
            // need not have dropped itself: 4 to 4 against 7 to 3 counts too.
            if (before.place < rb.place && ra.place < after.place) {
                nlohmann::json e = {{"type", "rival_passed"},
                                    {"app", product.name},
                                    {"rival", rival.name},
                                    {"keyword", std::string(keyword)},
                                    {"country", std::string(country)},
                                    {"mine", after.place},
                                    {"theirs", ra.place}};
                if (auto r = insert_alert_events(engine, "passed",
                                                 fmt::format("passed:{}:{}", query_id, rival.id),
                                                 product.id, e);
                    !r) {
                    return r;
                }
            }
        }
    }
    return {};
}

// Works like detect_rank_alerts, but the places are optional numbers, the thresholds come from the
// Play functions and rivals are not compared.
db::DbResult<void> detect_play_alerts(Engine& engine, std::int64_t query_id,
                                      std::string_view keyword, std::string_view country,
                                      const std::vector<db::PlayMove>& changes) {
    if (changes.empty())
        return {};
    const auto settings = settings_snapshot(engine);
    const std::int64_t top = play_top_threshold(rule_value(settings, "top"));
    const std::int64_t move = play_move_threshold(rule_value(settings, "move"));
    auto products = live_apps(*engine.db);
    if (!products)
        return std::unexpected(products.error());
    for (const auto& product : *products) {
        if (!product.play)
            continue;
        const auto* change = change_for(changes, product.play->id);
        if (change == nullptr)
            continue;
        const bool follows = TRY(follows_query(engine, product.id, query_id));
        if (!follows)
            continue;
        auto event = decide_play_event(change->before, change->now, top, move);
        if (!event)
            continue;
        // The store is named in the app text, because the event types are the same for both
        // stores. The text is cut to 60 characters, the suffix included.
        const std::string app =
            core::first_chars(fmt::format("{} on Google Play", product.name), 60);
        nlohmann::json e =
            rank_event_json(*event, app, keyword, country, core::optional_json(change->before));
        // Unlike on the App Store, a plain move carries the top threshold here as well.
        if (*event != RankEvent::left_results) {
            e["to"] = core::optional_json(change->now);
            e["top"] = top;
        }
        TRY(insert_rank_event(engine, *event, true, query_id, product.id, e));
    }
    return {};
}

}  // namespace velmora::engine
