/*
 * Compares a product's app with its rivals, one side per app, and finds the keywords on which two
 * apps meet. Each side gathers page, rating, release and chart figures from storage, and a rival's
 * side also counts shared keywords by calling the keyword comparison with the product's own iOS
 * app. That comparison joins the latest results with the product's tracked keywords, country by
 * country. Missing data leaves fields at their initial values, while a storage failure ends the
 * whole request.
 */
#include "velmora/engine/library/comparison.hpp"

#include <algorithm>
#include <charconv>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/keyword_detail.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/results/charts.hpp"
#include "velmora/db/results/rating_span.hpp"
#include "velmora/db/results/ratings.hpp"
#include "velmora/db/results/result_readers.hpp"
#include "velmora/engine/checks/plan_rules.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {
namespace {

// An App Store id: decimal digits with an optional leading plus sign, within 64 bits.
std::optional<std::uint64_t> app_store_id(std::string_view key) {
    // `std::from_chars` doesn't accept a plus sign, so it is removed here. Only one is taken off,
    // which means "++5" is still refused.
    if (!key.empty() && key.front() == '+')
        key.remove_prefix(1);
    if (key.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    // The end check refuses trailing characters such as in "12a", and the error check catches
    // numbers too large for 64 bits.
    if (error != std::errc{} || end != key.data() + key.size())
        return std::nullopt;
    return value;
}

}  // namespace

// Scales the growth between two days to 365 days in whole numbers: from 100 to 300 ratings over 73
// days gives 200 * 365 / 73 = 1000. Spans under 7 days give no figure, which also keeps the
// division away from zero. Multiplying before dividing keeps precision that whole-number division
// would otherwise lose.
std::optional<std::int64_t> ratings_per_year(std::int64_t first_day, std::int64_t last_day,
                                             std::int64_t min_count, std::int64_t max_count) {
    const auto span = last_day - first_day;
    if (span < 7)
        return std::nullopt;
    return (max_count - min_count) * 365 / span;
}

// The product's own side comes first and has no rival id, followed by the rivals in their stored
// order. A side with neither an iOS nor a Play app is left out, so the result can be shorter than
// the number of rivals plus one.
ApiResult<std::vector<RivalSide>> rival_sides(Engine& engine, std::int64_t product_id,
                                              const std::string& country, core::Platform platform) {
    const auto product = TRY(from_db(db::get_product(*engine.db, product_id)));
    std::vector<RivalSide> sides;
    auto own = TRY(rival_side_stats(engine, product, std::nullopt, product.ios, product.play,
                                    country, platform));
    if (own)
        sides.push_back(std::move(*own));
    for (const auto& rival : product.rivals) {
        auto side = TRY(
            rival_side_stats(engine, product, rival.id, rival.ios, rival.play, country, platform));
        if (side)
            sides.push_back(std::move(*side));
    }
    return sides;
}

ApiResult<std::optional<RivalSide>> rival_side_stats(Engine& engine, const db::Product& product,
                                                     std::optional<std::int64_t> rival,
                                                     const std::optional<db::StoreApp>& ios,
                                                     const std::optional<db::StoreApp>& play,
                                                     const std::string& country,
                                                     core::Platform platform) {
    if (!ios && !play)
        return std::optional<RivalSide>{};
    auto& db = *engine.db;
    RivalSide side;
    // The iOS app stands for the side when both exist, and the page changes below are then read
    // for that app alone.
    side.app = ios ? *ios : *play;
    side.rival_id = rival;
    // A country outside the table has nothing stored: the side then shows only the app.
    const auto code = core::CountryCode::from(country);
    if (ios && code) {
        side.page = TRY(from_db(db::read_page(db, ios->id, *code)));
        const auto days = TRY(from_db(db::rating_history(db, ios->id, *code, 31)));
        side.watched_days = days.size();
        // A difference needs two stored days; with fewer, the month figure stays unset instead of
        // claiming no growth.
        if (days.size() >= 2)
            side.ratings_month = days.back().count - days.front().count;
    }
    const auto changes = TRY(from_db(db::list_page_changes(db, side.app.id, 400)));
    side.releases = static_cast<std::uint64_t>(std::count_if(
        changes.begin(), changes.end(), [](const auto& c) { return c.what == "version"; }));

    if (ios && code && side.page) {
        for (const auto& category : side.page->info.categories) {
            if (!is_chart_category(category.id))
                continue;
            SideChart chart;
            chart.category = category.id;
            chart.name = category.name;
            // These pointers run parallel to `chart_kinds_in_name_order`, so entry k receives the
            // rank of kind k. Changing one order without the other would mix up the charts.
            std::optional<std::int64_t>* ranks[] = {&chart.free, &chart.grossing, &chart.paid};
            const auto& kinds = core::chart_kinds_in_name_order;
            for (int k = 0; k < 3; ++k) {
                const auto place =
                    TRY(from_db(db::chart_rank_today(db, ios->id, *code, kinds[k], category.id)));
                // An outer value means the chart was checked today, even if the inner rank is
                // empty because the app isn't in it.
                if (place) {
                    chart.checked = true;
                    *ranks[k] = *place;
                }
            }
            chart.median =
                TRY(from_db(db::chart_median(db, *code, core::ChartKind::free, category.id)));
            side.charts.push_back(std::move(chart));
        }
    }

    // Skipped for the product's own side, which has no rival id, and whenever either app is
    // missing on iOS. `shared` and `ahead` then keep their initial values.
    if (rival && ios && product.ios) {
        const auto rows =
            TRY(shared_keywords(engine, product.id, *product.ios, *ios, country, platform));
        for (const auto& row : rows) {
            // A place of 0 means not ranked, so only tracked keywords on which both apps rank are
            // shared.
            if (!row.tracked || row.mine <= 0 || row.theirs <= 0)
                continue;
            ++side.shared;
            // A smaller place is the better one: 3 against 8 counts as ahead, and equal places
            // don't.
            if (row.mine < row.theirs)
                ++side.ahead;
        }
    }

    if (ios && code) {
        const auto today = db::day_of(db::now_secs(db.clock()));
        const auto span = TRY(from_db(db::rating_span(db, ios->id, *code, today - 365)));
        if (span) {
            side.ratings_year =
                ratings_per_year(span->first_day, span->last_day, span->min_count, span->max_count);
        }
    }
    if (play && code)
        side.play = TRY(from_db(db::read_page(db, play->id, *code)));
    return std::optional<RivalSide>{std::move(side)};
}

// Without a country, the product's own countries are searched in turn. A row holds 0 for an app
// that doesn't rank.
ApiResult<std::vector<SharedKeyword>> shared_keywords(Engine& engine, std::int64_t product,
                                                      const db::StoreApp& mine,
                                                      const db::StoreApp& theirs,
                                                      const std::optional<std::string>& country,
                                                      core::Platform platform) {
    const auto mine_id = app_store_id(mine.key);
    const auto theirs_id = app_store_id(theirs.key);
    // A key that isn't a plain number can't be looked up in the results, so the answer is an empty
    // list and not an error.
    if (!mine_id || !theirs_id)
        return std::vector<SharedKeyword>{};
    auto& db = *engine.db;
    std::vector<std::string> countries;
    if (country)
        countries.push_back(*country);
    else
        countries = TRY(from_db(db::get_product(db, product))).countries;

    // The order sets the meaning of the places read below: index 0 is the product's app and index
    // 1 the rival's.
    const std::uint64_t ids[] = {*mine_id, *theirs_id};
    std::vector<SharedKeyword> out;
    for (const auto& text : countries) {
        const auto code = core::CountryCode::from(text);
        if (!code)
            continue;  // nothing is stored for a country outside the table
        const auto norms = TRY(from_db(db::tracked_norms(db, product, *code)));
        const auto rows = TRY(from_db(db::latest_results_in(db, *code, platform, ids)));
        for (const auto& row : rows) {
            const bool tracked = norms.contains(core::normalize_text(row.text));
            const auto& places = row.places;
            // A short list and an empty entry both become 0, so later tests need no optional.
            const auto place = [&](std::size_t i) {
                return i < places.size() && places[i] ? *places[i] : std::int64_t{0};
            };
            // Keeps a keyword if the rival ranks for it or the product tracks it. One where only
            // the product's app ranks and that isn't tracked is dropped.
            if (place(1) == 0 && !tracked)
                continue;
            SharedKeyword k;
            k.query_id = row.query;
            k.text = row.text;
            k.country = code->str();
            k.mine = place(0);
            k.theirs = place(1);
            k.tracked = tracked;
            k.popularity = TRY(from_db(db::keyword_popularity(db, *code, row.text)));
            k.difficulty = row.difficulty;
            out.push_back(std::move(k));
        }
    }
    // Puts keywords without a rival place behind places 1 to 998, where a plain 0 would have come
    // first. Equal places are ordered by text, and the stable sort keeps the country order for
    // equal texts.
    const auto key = [](const SharedKeyword& k) { return k.theirs == 0 ? 999 : k.theirs; };
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
        if (key(a) != key(b))
            return key(a) < key(b);
        return a.text < b.text;
    });
    return out;
}

}  // namespace velmora::engine
