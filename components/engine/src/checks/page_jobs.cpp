/*
 * Runs the jobs that read one app's full page, one for the App Store and one for Google Play. Both
 * fetch the page first, save it as a snapshot, raise alerts from the changes that the save
 * reports, and emit an event once all of that has worked. They pass no ratings to
 * detect_page_alerts, so only page changes of rivals can come from here, not rating drops. A
 * failed page read returns before anything is written.
 */
#include "checks/job_kinds.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/reviews/reviews.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/checks/run_job.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::engine {

JobResult run_page_job(Engine& engine, const db::Job& job) {
    const auto key = payload_field(job, "key");
    const auto country = TRY(payload_country(job));
    auto page = engine.source->fetch_app_page(key, country, engine.stop.get_token());
    if (!page)
        return store_failed(page.error());
    auto known = db::find_app_by_key(*engine.db, key);
    if (!known)
        return db_failed(known.error());
    bool fresh = false;
    // An app that is not stored yet, or has no check time for this country, stays not fresh. A
    // check 86399 seconds ago is fresh, one exactly a day ago is not.
    if (*known) {
        const auto at = db::page_checked_at(*engine.db, (*known)->id, country);
        fresh = at && engine.clock->now_secs() - *at < 86400;
    }
    if (!fresh) {
        // Without a snapshot of the last day, the lookup record comes first so that the page
        // is compared with it rather than with an older snapshot.
        auto records = engine.source->lookup_apps({key}, country, engine.stop.get_token());
        if (!records)
            return store_failed(records.error());
        // The lookup record carries no lists of similar apps or of the developer's apps, so none
        // are passed. No alerts are raised from this save; it only sets what the page is compared
        // with.
        for (const auto& record : *records) {
            auto saved =
                db::save_page(*engine.db, country, record, std::nullopt, engine.clock->now_secs());
            if (!saved)
                return db_failed(saved.error());
        }
    }
    // Must come after the lookup save. Its list of changes is what the alerts below are built
    // from, and it gives the app id even if the app was unknown before.
    auto saved =
        db::save_page(*engine.db, country, page->info,
                      db::PageLists{page->similar, page->by_developer}, engine.clock->now_secs());
    if (!saved)
        return db_failed(saved.error());
    if (auto r = detect_page_alerts(engine, saved->app_id, country, std::nullopt, std::nullopt,
                                    saved->changes);
        !r) {
        return db_failed(r.error());
    }
    emit_event(engine, events::apps(country));
    return {};
}

JobResult run_play_page_job(Engine& engine, const db::Job& job) {
    const auto key = payload_field(job, "key");
    const auto country = TRY(payload_country(job));
    auto page = engine.source->fetch_play_app(key, country, engine.stop.get_token());
    if (!page)
        return store_failed(page.error());
    // Comes before the reviews because they are stored under the app id it returns.
    auto saved =
        db::save_page(*engine.db, country, page->info,
                      db::PageLists{page->similar, page->by_developer}, engine.clock->now_secs());
    if (!saved)
        return db_failed(saved.error());
    const auto batch = to_stored_reviews(page->reviews);
    auto reviews = db::store_reviews(*engine.db, saved->app_id, country, batch);
    if (!reviews)
        return db_failed(reviews.error());
    if (auto r = detect_page_alerts(engine, saved->app_id, country, std::nullopt, std::nullopt,
                                    saved->changes);
        !r) {
        return db_failed(r.error());
    }
    // The first batch of reviews for an app is stored without alerts, much as run_reviews_job does
    // with had_reviews. Later batches go to detect_review_alerts, which also drops those older
    // than four days.
    if (!reviews->first) {
        if (auto r = detect_review_alerts(engine, saved->app_id, reviews->rows); !r) {
            return db_failed(r.error());
        }
    }
    emit_event(engine, events::apps(country));
    return {};
}

}  // namespace velmora::engine
