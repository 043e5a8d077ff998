/*
 * Sends a queued job to the runner for its kind, and holds the payload readers, the search runner
 * and the lookup runner. Both runners follow one order: get the store's answer, save it, look for
 * alerts in the changes that saving reports, and emit an event once everything has succeeded.
 * Failures come back as a JobError that tells storage trouble from store trouble, which later
 * decides whether and when the job runs again.
 */
#include "velmora/engine/checks/run_job.hpp"

#include <algorithm>

#include "checks/job_kinds.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/country_text.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/results/ratings.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/checks/service_calls.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::engine {

// A payload that is no object, a missing field and a value that is no string all read as empty
// text, so callers cannot tell them apart.
std::string payload_field(const db::Job& job, std::string_view name) {
    if (!job.payload.is_object())
        return {};
    auto it = job.payload.find(name);
    if (it == job.payload.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

// A missing country reaches country_of as empty text. A refusal is reported as a storage error, so
// it is settled like a database failure and not like a store's answer.
core::Result<core::CountryCode, JobError> payload_country(const db::Job& job) {
    auto code = db::country_of(payload_field(job, "country"));
    if (!code)
        return std::unexpected(JobError::storage(code.error()));
    return *code;
}

// All or nothing: one entry that is no string empties the whole list, so ["1", 2] gives no entries
// instead of one.
std::vector<std::string> payload_list(const db::Job& job, std::string_view name) {
    if (!job.payload.is_object())
        return {};
    auto it = job.payload.find(name);
    if (it == job.payload.end() || !it->is_array())
        return {};
    std::vector<std::string> out;
    for (const auto& v : *it) {
        if (!v.is_string())
            return {};
        out.push_back(v.get<std::string>());
    }
    return out;
}

// An empty optional is not a failure: it covers a job without a query id and a query that the
// lookup did not find. Only a failed read gives an error.
core::Result<std::optional<db::QueryPlace>, JobError> job_query(Engine& engine,
                                                                const db::Job& job) {
    if (!job.query_id)
        return std::nullopt;
    auto query = db::query_by_id(*engine.db, *job.query_id);
    if (!query)
        return db_failed(query.error());
    return std::move(*query);
}

JobResult run_job(Engine& engine, const db::Job& job) {
    struct Kind {
        std::string_view name;
        JobResult (*run)(Engine&, const db::Job&);
    };
    // Names are compared exactly with job.kind, so a new kind needs a row here as well as its
    // runner.
    static constexpr Kind kinds[] = {
        {"search", run_search_job},
        {"lookup", run_lookup_job},
        {"page", run_page_job},
        {"play", run_play_page_job},
        {"playsearch", run_play_search_job},
        {"chart", run_chart_job},
        {"reviews", run_reviews_job},
        {"hints", run_hints_job},
        {"reach", run_reach_job},
        {"developer", run_developer_job},
    };
    for (const auto& kind : kinds) {
        if (kind.name == job.kind)
            return kind.run(engine, job);
    }
    // The empty result counts as success, so a job of unknown kind is logged once and not retried.
    log_target("velmora_engine::runner")->error("unknown job {}", job.kind);
    return {};
}

JobResult run_search_job(Engine& engine, const db::Job& job) {
    const auto query = TRY(job_query(engine, job));
    // With no query there is nothing to rank, so the job ends as a success. Passing this test also
    // proves that job.query_id is set, which the next line relies on.
    if (!query)
        return {};
    const std::int64_t query_id = *job.query_id;

    std::optional<db::SearchAnswer> shared;
    {
        // The key uses normalized text, so queries that differ only in what normalize_text evens
        // out can use the same shared answer, provided country and platform match.
        SharedAnswerKey key{core::normalize_text(query->text), query->country,
                            std::string(core::platform_text(query->platform))};
        // The lock covers only the map. The answer is moved out and its entry erased, so it serves
        // a single job, and the database work below runs without holding the mutex.
        std::lock_guard lock(engine.shared_answers_mutex);
        auto it = engine.shared_answers.find(key);
        if (it != engine.shared_answers.end()) {
            shared = std::move(it->second);
            engine.shared_answers.erase(it);
        }
    }
    const std::int64_t now = engine.clock->now_secs();
    if (shared) {
        // An answer stamped in the future counts as stamped now: it can never postpone checks.
        shared->at = std::min(shared->at, now);
        // An answer is used while it is less than a day old: an age of 86399 seconds passes, 86400
        // does not. One that is too old has already left the map, and the job goes on to ask the
        // store.
        if (now - shared->at < 86400) {
            auto changes = db::store_search_answer(*engine.db, query_id, *shared, job.id);
            if (!changes)
                return db_failed(changes.error());
            // Detection works on the changes returned by the store step, so it cannot come before
            // it.
            if (auto r =
                    detect_rank_alerts(engine, query_id, query->text, query->country, *changes);
                !r) {
                return db_failed(r.error());
            }
            emit_event(engine, events::keyword(query_id));
            return {};
        }
    }

    // Read only for what the stored answer keeps of its apps.
    auto apps = engine.source->app_store_ranking(query->text, query->country, query->platform,
                                                 engine.stop.get_token());
    if (!apps)
        return store_failed(apps.error());
    // An empty ranking may be genuine or a sign that the store's answer no longer reads. A common
    // word settles it: if "weather" is empty too, the job fails as unreadable; otherwise the empty
    // ranking is recorded as a real result.
    if (apps->empty()) {
        auto control = engine.source->app_store_ranking("weather", query->country, query->platform,
                                                        engine.stop.get_token());
        if (!control)
            return store_failed(control.error());
        if (control->empty()) {
            return store_failed(stores::StoreError::unreadable("an empty answer for every word"));
        }
    }
    // Goes through the replaceable call table, whose default stores on this device. The apps are
    // moved in, so they must not be read afterwards.
    auto recorded = check_service_calls().record_search_results(
        engine, query_id, query->text, query->country, query->platform, std::move(*apps), job.id);
    if (!recorded)
        return db_failed(recorded.error());
    return {};
}

JobResult run_lookup_job(Engine& engine, const db::Job& job) {
    const auto keys = payload_list(job, "keys");
    const auto country = TRY(payload_country(job));
    auto records = engine.source->lookup_apps(keys, country, engine.stop.get_token());
    if (!records)
        return store_failed(records.error());
    // The previous rating is the newest one of an earlier local day: a page read of the same
    // day may already have stored today's rating from its own answer.
    const std::string today = db::day_text(db::day_of(engine.clock->now_secs()));
    for (const auto& record : *records) {
        std::optional<double> previous;
        // The history is read before save_page, so it is not affected by the record about to be
        // stored. An app not yet known keeps previous empty.
        auto known = db::find_app_by_key(*engine.db, record.key);
        if (!known)
            return db_failed(known.error());
        if (*known) {
            auto history = db::rating_history(*engine.db, (*known)->id, country, 60);
            if (!history)
                return db_failed(history.error());
            // Searches from the back, which relies on the history running from oldest to newest.
            // With days 1, 2 and 3 stored and today being 3, it picks day 2.
            const auto earlier =
                std::find_if(history->rbegin(), history->rend(),
                             [&](const db::RatingDay& d) { return d.day < today; });
            if (earlier != history->rend())
                previous = earlier->average;
        }
        auto saved =
            db::save_page(*engine.db, country, record, std::nullopt, engine.clock->now_secs());
        if (!saved)
            return db_failed(saved.error());
        // The app id comes from the save, since an app seen for the first time had none before it.
        if (auto r = detect_page_alerts(engine, saved->app_id, country, previous, record.rating,
                                        saved->changes);
            !r) {
            return db_failed(r.error());
        }
    }
    // One event covers the whole batch, and it is skipped when any record failed.
    emit_event(engine, events::apps(country));
    return {};
}

}  // namespace velmora::engine
