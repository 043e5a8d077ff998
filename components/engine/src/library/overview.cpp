/*
 * Gathers the figures of the overview from the database, for one product or for all of them.
 * Keyword moves are read for the period, sorted into lists by comparing the first and newest rank
 * states, and ordered so the largest changes lead. Chart places are then requested for the app
 * products that have an iOS listing, a usable country and a known category. The reads run one
 * after another, and the first that fails ends the build with its error, so no partly filled
 * overview is returned.
 */
#include "velmora/engine/library/overview.hpp"

#include <algorithm>
#include <cstdlib>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/engine/checks/plan_rules.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {

// Crossing the top 10 takes precedence over the direction: 12 to 9 is `entered`, not `up`, and 4
// to 15 is `left_top`, not `down`. Moves on one side of that line, such as 30 to 20, are `up` or
// `down`.
std::optional<MoveList> move_list(const db::RankState& baseline, const db::RankState& newest) {
    using Kind = db::RankState::Kind;
    const bool now_ranked = newest.state == Kind::ranked;
    if (baseline.state == Kind::not_in_results) {
        // A keyword that comes from outside the results to place 11 or lower is in no list.
        if (now_ranked && newest.rank <= 10)
            return MoveList::entered;
        return std::nullopt;
    }
    if (baseline.state != Kind::ranked)
        return std::nullopt;
    if (now_ranked) {
        const auto b = baseline.rank;
        const auto n = newest.rank;
        if (b > 10 && n <= 10)
            return MoveList::entered;
        if (b <= 10 && n > 10)
            return MoveList::left_top;
        if (b == n)
            return std::nullopt;
        return n > b ? MoveList::down : MoveList::up;
    }
    // Only a newest state that says the app is not in the results counts as gone; another unranked
    // state proves no loss, so it gives no move.
    if (newest.state == Kind::not_in_results)
        return MoveList::gone;
    return std::nullopt;
}

// Largest change first in either direction, then the better current place; full ties keep their
// order. A missing change counts as 0 and a missing place as 999. Changes of 3 at place 4, -8, and
// 3 at place 2 come out as -8, place 2, place 4.
void sort_moves(std::vector<db::KeywordMove>& moves) {
    // The keys and places are sorted, and each move is moved once, to its place.
    struct Key {
        std::int64_t size, now;
        std::size_t at;
    };
    std::vector<Key> keys;
    keys.reserve(moves.size());
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const auto& m = moves[i];
        keys.push_back({m.change ? std::abs(static_cast<std::int64_t>(*m.change)) : 0,
                        m.now ? static_cast<std::int64_t>(*m.now) : 999, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.size != b.size)
            return a.size > b.size;
        return a.now < b.now;
    });
    std::vector<db::KeywordMove> sorted;
    sorted.reserve(moves.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(moves[key.at]));
    moves = std::move(sorted);
}

ApiResult<Overview> build_overview(Engine& engine, std::optional<std::int64_t> product,
                                   std::int64_t days) {
    days = std::clamp(days, -kMaxOverviewDays, kMaxOverviewDays);
    // The variable shares its name with the namespace, but a name before `::` is looked up only
    // among namespaces and types, so the `db::` calls still work.
    auto& db = *engine.db;
    Overview out;
    out.spread = TRY(from_db(db::read_rank_spread(db, product, std::nullopt, std::nullopt)));
    // News of rival pages covers at least 7 days: a period of 3 reads 7, one of 30 reads 30.
    // `from` and the moves keep the period asked for.
    out.rivals = TRY(from_db(db::rival_page_news(db, product, std::max<std::int64_t>(days, 7))));
    const auto today = db::day_of(db::now_secs(db.clock()));
    out.from = db::day_text(today - days);

    auto moves = TRY(from_db(db::keyword_moves(db, product, days)));
    for (auto& m : moves) {
        const auto list = move_list(m.baseline, m.newest);
        if (!list)
            continue;
        switch (*list) {
            case MoveList::entered:
                out.entered.push_back(std::move(m.move));
                break;
            case MoveList::up:
                out.up.push_back(std::move(m.move));
                break;
            case MoveList::down:
                out.down.push_back(std::move(m.move));
                break;
            case MoveList::gone:
                out.gone.push_back(std::move(m.move));
                break;
            case MoveList::left_top:
                out.left_top.push_back(std::move(m.move));
                break;
        }
    }
    // `gone` is not sorted and keeps the order in which the moves were read.
    sort_moves(out.entered);
    sort_moves(out.up);
    sort_moves(out.down);
    sort_moves(out.left_top);

    const auto library = TRY(from_db(db::load_library(db)));
    std::vector<db::ChartSpotItem> requests;
    for (const auto& p : library.products) {
        if (p.kind != "app" || (product && p.id != *product) || p.countries.empty() || !p.ios)
            continue;
        std::vector<core::CountryCode> codes;
        for (const auto& country : p.countries) {
            // A country text that gives no valid code is left out; the product is skipped only
            // when none remains.
            if (auto code = core::CountryCode::from(country))
                codes.push_back(*code);
        }
        if (codes.empty())
            continue;
        // The page of the first valid country supplies the category, which then serves for the
        // product's charts in all its countries.
        const auto pages = TRY(from_db(db::read_page_info(db, p.ios->id, codes.front())));
        const auto page = pages.find(p.ios->id);
        if (page == pages.end())
            continue;
        const auto categories = chart_categories(page->second, 1);
        if (categories.empty())
            continue;
        requests.push_back({p.id, p.ios->id, std::move(codes), categories.front()});
    }
    out.charts = TRY(from_db(db::today_chart_ranks(db, requests)));
    return out;
}

}  // namespace velmora::engine
