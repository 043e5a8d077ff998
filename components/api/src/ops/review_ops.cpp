// The review, rating and review topic operations: pages of an app's stored reviews with their
// figures, queued review reads, ratings over a window of days, and topic counts and own topics.
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/checked_args.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/review_records.hpp"
#include "velmora/core/pages/topics.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/results/ratings.hpp"
#include "velmora/db/reviews/own_topics.hpp"
#include "velmora/db/reviews/review_queries.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

ApiResult<json> app_reviews(Call& call) {
    auto app = TRY(call.args.id("app"));
    auto filter = TRY(review_filter_from_json(call.args.raw("filter")));
    auto page = TRY(from_db(db::list_reviews(*call.engine->db, app, filter)));
    return review_page_json(page);
}

ApiResult<json> app_reviews_waiting(Call& call) {
    auto id = TRY(call.args.id("app"));
    auto app = TRY(from_db(db::get_app(*call.engine->db, id)));
    return TRY(from_db(db::review_jobs_waiting(*call.engine->db, app.key)));
}

ApiResult<json> app_read_reviews(Call& call) {
    auto id = TRY(call.args.id("app"));
    auto app = TRY(from_db(db::get_app(*call.engine->db, id)));
    // Google Play has no review feed: nothing to read.
    if (app.store == core::Store::play)
        return nullptr;
    auto country = TRY(country_argument(call.args, "country"));
    TRY(engine::queue_jobs(*call.engine, {engine::reviews_job(app.key, country, 0)},
                           db::RunChoice::none));
    return nullptr;
}

// Adds one country's figures (its own summary) to the summary of every requested country.
void add_country_figures(db::RatingsSummary& all, const db::RatingsSummary& one) {
    all.total += one.total;
    for (std::size_t i = 0; i < all.new_per_day.size() && i < one.new_per_day.size(); ++i)
        if (one.new_per_day[i])
            all.new_per_day[i] = all.new_per_day[i].value_or(0) + *one.new_per_day[i];
    if (one.stars) {
        if (!all.stars)
            all.stars.emplace().fill(0);
        for (std::size_t k = 0; k < 5; ++k)
            (*all.stars)[k] += (*one.stars)[k];
    }
}

ApiResult<json> app_ratings(Call& call) {
    auto& db = *call.engine->db;
    auto app = TRY(call.args.id("app"));
    auto countries = TRY(call.args.texts("countries"));
    auto days = TRY(call.args.integer_or("days", 30));
    // A negative window is an empty one, as 0 is.
    days = std::max<std::int64_t>(clamp_days(days), 0);
    // One entry per requested text, as it was given, the figures summed over the entries. A text
    // is compared with the stored codes as it is: one that names no stored country (a code in
    // capitals, one outside the table) finds no rows. Each country is read once.
    auto summary = TRY(from_db(db::rating_series(db, app, {}, days)));
    std::map<std::string, db::RatingsSummary, std::less<>> read;
    for (const auto& text : countries) {
        db::CountryRatings entry;
        const auto code = core::CountryCode::from(text);
        if (code && code->str() == text) {
            auto found = read.find(text);
            if (found == read.end()) {
                const core::CountryCode one[] = {*code};
                found =
                    read.emplace(text, TRY(from_db(db::rating_series(db, app, one, days)))).first;
            }
            add_country_figures(summary, found->second);
            entry = found->second.countries.front();
        }
        entry.country = text;
        summary.countries.push_back(std::move(entry));
    }
    std::ranges::stable_sort(summary.countries, std::greater<>{}, &db::CountryRatings::count);
    return ratings_summary_json(summary);
}

ApiResult<json> app_rating_days(Call& call) {
    auto app = TRY(call.args.id("app"));
    auto country = TRY(call.args.text("country"));
    auto days = TRY(call.args.integer_or("days", 90));
    // A negative count reaches back to no day at all; a code of no country has no days.
    auto code = core::CountryCode::from(country);
    if (days < 0 || !code)
        return json::array();
    auto rows = TRY(from_db(db::rating_history(*call.engine->db, app, *code, clamp_days(days))));
    return rating_days_json(rows);
}

ApiResult<json> topics(Call& call) {
    auto apps = TRY(call.args.ids("apps"));
    auto filter = TRY(review_filter_from_json(call.args.raw("filter")));
    auto counts = TRY(from_db(db::review_topic_counts(*call.engine->db, apps, filter)));
    return topic_counts_json(counts);
}

ApiResult<json> topics_langs(Call&) {
    json langs = json::array();
    for (std::string_view lang : {"en", "de", "fr", "es", "tr", "ja"})
        if (auto found = core::topics_for_lang(lang); found && !found->empty())
            langs.push_back(lang);
    return langs;
}

ApiResult<json> topic_add(Call& call) {
    auto name = TRY(call.args.text("name"));
    auto words = TRY(call.args.text("words"));
    auto id = TRY(from_db(db::save_own_topic(*call.engine->db, name, words)));
    return json{{"id", id}};
}

ApiResult<json> topic_delete(Call& call) {
    auto id = TRY(call.args.id("id"));
    TRY(from_db(db::delete_own_topic(*call.engine->db, id)));
    return nullptr;
}

}  // namespace

void add_review_operations(OperationTable& table) {
    table.emplace("app.reviews", app_reviews);
    table.emplace("app.reviewsWaiting", app_reviews_waiting);
    table.emplace("app.readReviews", app_read_reviews);
    table.emplace("app.ratings", app_ratings);
    table.emplace("app.ratingDays", app_rating_days);
    table.emplace("topics", topics);
    table.emplace("topics.langs", topics_langs);
    table.emplace("topic.add", topic_add);
    table.emplace("topic.delete", topic_delete);
}

}  // namespace velmora::api
