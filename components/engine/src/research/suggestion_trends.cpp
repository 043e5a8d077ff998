/*
 * Compares the stored suggestion lists of a set of starts over the last two weeks and against a
 * year earlier. suggestion_trends turns a product and country into starts, its tracked keywords
 * followed by its app names, and hands them to trends_of_starts, which reads the history and feeds
 * a single SuggestMoves for the whole set. suggest_trends_json then shapes the result. A database
 * error at any step ends the call, so no partial trends are returned.
 */
#include "velmora/engine/research/suggestion_trends.hpp"

#include "velmora/db/foundation/country_text.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/results/suggest_days.hpp"
#include "velmora/db/results/suggestions.hpp"
#include "velmora/engine/checks/plan.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/research/suggestion_views.hpp"

namespace velmora::engine {

ApiResult<SuggestTrends> trends_of_starts(Engine& engine, core::CountryCode country,
                                          const std::vector<std::string>& starts) {
    auto& db = *engine.db;
    const auto today = db::day_of(db::now_secs(db.clock()));
    SuggestTrends out;
    SuggestMoves moves;
    for (const auto& start : starts) {
        // The read reaches back 14 days while `from` below reports today - 7, so add_start is also
        // given days older than the reported start.
        auto recent = TRY(from_db(db::suggest_days_since(db, country, start, today - 14)));
        std::vector<SuggestDay> days;
        for (auto& row : recent)
            days.push_back({row.day, std::move(row.list)});
        moves.add_start(start, days, today);

        auto old = TRY(from_db(db::year_ago_suggest_day(db, country, start, today)));
        if (old) {
            // The list stored now is read only when a year-ago list exists to set beside it; if
            // none is stored, entry.now keeps its default.
            auto cached = TRY(from_db(db::stored_suggestions(db, country, start)));
            YearAgoList entry{start, db::day_text(old->day), std::move(old->list), {}};
            if (cached)
                entry.now = std::move(cached->second);
            out.year_ago.push_back(std::move(entry));
        }
    }
    out.moves = moves.sorted();
    out.from = db::day_text(today - 7);
    // One year-ago list is enough to leave season_from unset. Otherwise it is the first stored day
    // plus 364, which is 52 whole weeks and so the same weekday: day 1000 gives 1364. With nothing
    // stored the count starts from today.
    if (out.year_ago.empty()) {
        auto first = TRY(from_db(db::first_suggest_day(db, country)));
        out.season_from = db::day_text(first.value_or(today) + 364);
    }
    return out;
}

ApiResult<SuggestTrends> suggestion_trends(Engine& engine, std::int64_t product,
                                           const std::string& country) {
    const auto code = TRY(from_db(db::country_of(country)));
    auto starts = TRY(tail_starts(engine, product, country));
    auto names = TRY(product_app_names(engine, product));
    for (auto& n : names)
        starts.push_back(std::move(n.name));
    return trends_of_starts(engine, code, starts);
}

nlohmann::ordered_json suggest_trends_json(const SuggestTrends& trends) {
    auto opt = [](const std::optional<std::int64_t>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    auto moves = nlohmann::ordered_json::array();
    for (const auto& m : trends.moves) {
        moves.push_back({{"start", m.start},
                         {"text", m.text},
                         {"kind", m.kind},
                         {"before", opt(m.before)},
                         {"now", opt(m.now)},
                         {"day", m.day}});
    }
    auto year_ago = nlohmann::ordered_json::array();
    for (const auto& y : trends.year_ago) {
        year_ago.push_back({{"start", y.start}, {"day", y.day}, {"list", y.list}, {"now", y.now}});
    }
    nlohmann::ordered_json out;
    out["from"] = trends.from;
    out["moves"] = std::move(moves);
    out["yearAgo"] = std::move(year_ago);
    // The key is written in both cases, as null when some start had a year-ago list.
    out["seasonFrom"] = trends.season_from ? nlohmann::ordered_json(*trends.season_from)
                                           : nlohmann::ordered_json(nullptr);
    return out;
}

}  // namespace velmora::engine
