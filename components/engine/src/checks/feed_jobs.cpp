/*
 * Runs the two feed jobs, charts and reviews: each reads its payload, asks the store, saves what
 * came back, looks for alerts in the saved result and then tells listeners. Alert detection works
 * on what storage returns, so saving has to come first. Store and database errors end the job with
 * the matching JobError, except for two optional reads whose failure is tolerated. The chart job
 * also keeps the engine's map of failed charts, which is touched only under its mutex.
 */
#include <fmt/format.h>

#include <map>

#include "checks/job_kinds.hpp"
#include "velmora/core/stores/chart_kind.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/results/chart_writes.hpp"
#include "velmora/db/reviews/reviews.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/plan_rules.hpp"
#include "velmora/engine/checks/run_job.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::engine {

namespace {

// The chart a job names. Chart jobs are made with one of the three kinds, so any other text is a
// row changed outside the app: the job fails before the store is asked.
core::Result<core::ChartKind, JobError> payload_chart_kind(std::string_view kind) {
    if (auto chart = core::parse_chart_kind(kind))
        return *chart;
    return std::unexpected(
        JobError::storage(db::DbError::invalid(fmt::format("There is no chart “{}”.", kind))));
}

}  // namespace

JobResult run_chart_job(Engine& engine, const db::Job& job) {
    const auto category = payload_field(job, "category");
    const auto country = TRY(payload_country(job));
    // An empty category means the whole chart, which the source takes as no genre; the job key and
    // storage keep the empty text.
    std::optional<std::string> genre;
    if (!category.empty())
        genre = category;
    const auto chart = TRY(payload_chart_kind(payload_field(job, "kind")));
    // Built by the same function that makes the job, so the key has the same form as the queued
    // one. The priority does not enter the key, so 0 will do.
    const auto key = chart_job(chart, category, country, 0).key;
    auto apps = engine.source->fetch_chart(chart, genre, country, engine.stop.get_token());
    if (!apps) {
        // Only a failed chart read is noted, with the day it happened. The entry stays until a
        // later run of the same chart gets through to the end.
        std::lock_guard lock(engine.chart_failures_mutex);
        engine.chart_failures[key] = db::day_of(engine.clock->now_secs());
        return store_failed(apps.error());
    }

    std::map<std::string, std::uint64_t> counts;
    // Rating counts need a second request, which is skipped for the grossing chart and for an
    // empty one.
    if (chart != core::ChartKind::grossing && !apps->empty()) {
        std::vector<std::string> keys;
        keys.reserve(apps->size());
        for (const auto& a : *apps)
            keys.push_back(a.key);
        // Without the lookup the chart is stored without rating counts.
        if (auto records = engine.source->lookup_apps(keys, country, engine.stop.get_token())) {
            for (const auto& r : *records) {
                if (r.ratings)
                    counts[r.key] = *r.ratings;
            }
        }
    }
    std::vector<db::ChartRead> entries;
    entries.reserve(apps->size());
    for (const auto& a : *apps) {
        // An app the lookup did not return, or returned without ratings, is stored with no count
        // rather than with 0.
        auto it = counts.find(a.key);
        entries.push_back(
            {a, it == counts.end() ? std::nullopt : std::optional<std::uint64_t>(it->second)});
    }
    auto watched = db::store_chart(*engine.db, country, chart, category, entries);
    if (!watched)
        return db_failed(watched.error());
    if (auto r =
            detect_chart_alerts(engine, core::chart_kind_name(chart), category, country, *watched);
        !r) {
        return db_failed(r.error());
    }
    {
        // The inner block frees the mutex before the event is emitted.
        std::lock_guard lock(engine.chart_failures_mutex);
        engine.chart_failures.erase(key);
    }
    emit_event(engine, events::chart(country, category));
    return {};
}

JobResult run_reviews_job(Engine& engine, const db::Job& job) {
    const auto key = payload_field(job, "key");
    const auto country = TRY(payload_country(job));
    auto app = db::find_app_by_key(*engine.db, key);
    if (!app)
        return db_failed(app.error());
    // An app that is not in storage is no error: the job ends as done with nothing to do.
    if (!*app)
        return {};
    const std::int64_t app_id = (*app)->id;
    auto count = db::count_reviews(*engine.db, app_id, country);
    if (!count)
        return db_failed(count.error());
    // Taken once before the loop, because storing page 1 would change the count. On a first read
    // every review is new to storage, so no alerts are raised for them.
    const bool had_reviews = *count > 0;
    for (std::uint32_t page = 1; page <= 10; ++page) {
        auto feed = engine.source->fetch_review_feed(key, country, page, engine.stop.get_token());
        if (!feed)
            return store_failed(feed.error());
        std::vector<stores::StoreReview> reviews = std::move(*feed);
        // An empty first feed page is replaced by the reviews shown on the app's page. If that
        // read fails too, the job goes on with no reviews instead of failing.
        if (page == 1 && reviews.empty()) {
            auto shown = engine.source->fetch_page_reviews(key, country, engine.stop.get_token());
            if (shown)
                reviews = std::move(*shown);
        }
        const auto batch = to_stored_reviews(reviews);
        auto stored = db::store_reviews(*engine.db, app_id, country, batch);
        if (!stored)
            return db_failed(stored.error());
        if (had_reviews) {
            if (auto r = detect_review_alerts(engine, app_id, stored->rows); !r) {
                return db_failed(r.error());
            }
        }
        if (stored->inserted > 0)
            emit_event(engine, events::reviews(app_id));
        // Whether to go on depends on the page size, on how many rows were new and on whether
        // reviews existed before; ten pages is the limit in any case.
        if (!read_next_review_page(reviews.size(), static_cast<std::size_t>(stored->inserted),
                                   had_reviews)) {
            break;
        }
    }
    return {};
}

}  // namespace velmora::engine
