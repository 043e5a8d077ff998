/*
 * Carries out three kinds of job that collect text data from the store: search hints, the reach of
 * a word, and a developer's apps. Each job takes its input from the payload, saves what it learns
 * in the database and emits an event last, so a job that fails on the way emits none. Store and
 * database failures go back as a JobError through store_failed and db_failed.
 */
#include "checks/job_kinds.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/library/developers.hpp"
#include "velmora/db/results/reach.hpp"
#include "velmora/db/results/suggestions.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/checks/reach_search.hpp"
#include "velmora/engine/checks/run_job.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::engine {

JobResult run_hints_job(Engine& engine, const db::Job& job) {
    const auto start = payload_field(job, "start");
    const auto country = TRY(payload_country(job));
    auto list = engine.source->fetch_hints(start, country, engine.stop.get_token());
    if (!list)
        return store_failed(list.error());
    if (auto r = db::store_suggestions(*engine.db, country, start, *list); !r) {
        return db_failed(r.error());
    }
    emit_event(engine, events::suggestions(country));
    return {};
}

JobResult run_reach_job(Engine& engine, const db::Job& job) {
    const auto word = payload_field(job, "word");
    const auto country = TRY(payload_country(job));
    // Looks only in the database and never fetches; an empty optional means that no fresh list is
    // kept. measure_reach gets it beside suggestions_for, which may go to the store.
    StoredSuggestions stored = [&](const std::string& start)
        -> std::expected<std::optional<std::vector<std::string>>, JobError> {
        auto list = db::fresh_suggestions(*engine.db, country, start, 86400);
        if (!list)
            return db_failed(list.error());
        return *list;
    };
    SuggestionsFor suggestions_for =
        [&](const std::string& start) -> std::expected<std::vector<std::string>, JobError> {
        auto list = stored(start);
        if (!list)
            return std::unexpected(list.error());
        // This tests the optional, not the list: a stored list with no entries is still an answer
        // and causes no fetch.
        if (*list)
            return **list;
        auto fetched = engine.source->fetch_hints(start, country, engine.stop.get_token());
        if (!fetched)
            return store_failed(fetched.error());
        if (auto r = db::store_suggestions(*engine.db, country, start, *fetched); !r) {
            return db_failed(r.error());
        }
        return *fetched;
    };
    auto result = measure_reach(word, suggestions_for, stored);
    if (!result)
        return std::unexpected(result.error());
    // Read before store_reach writes, so that the result just measured cannot be taken for the
    // earlier one.
    auto before = db::last_two_reach(*engine.db, country, word);
    if (!before)
        return db_failed(before.error());
    if (auto r = db::store_reach(*engine.db, country, word, *result); !r) {
        return db_failed(r.error());
    }
    const std::int64_t today = db::day_of(engine.clock->now_secs());
    // Compares only with a result from an earlier day. If the first one is from day 100 and today
    // is 100, the job stores its result but looks for no alerts.
    if (*before && (*before)->first.day < today) {
        // Stays empty when no reach was found; the detector is called even then.
        std::optional<std::int64_t> now_letters;
        if (*result)
            now_letters = (*result)->first;
        if (auto r =
                detect_suggest_alerts(engine, word, country, (*before)->first.letters, now_letters);
            !r) {
            return db_failed(r.error());
        }
    }
    emit_event(engine, {{"type", "keywords"}, {"country", country}});
    return {};
}

JobResult run_developer_job(Engine& engine, const db::Job& job) {
    const auto id = payload_field(job, "id");
    const auto country = TRY(payload_country(job));
    auto apps = engine.source->fetch_developer_apps(id, country, engine.stop.get_token());
    if (!apps)
        return store_failed(apps.error());
    // An empty answer ends the job as a success before the database is touched, so the apps
    // already stored stay as they are.
    if (apps->empty())
        return {};
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(apps->size());
    for (const auto& a : *apps)
        pairs.emplace_back(a.key, a.name);
    auto changes = db::update_developer_apps(*engine.db, id, pairs);
    if (!changes)
        return db_failed(changes.error());
    if (auto r = detect_developer_alerts(engine, id, *changes); !r)
        return db_failed(r.error());
    emit_event(engine, events::developer(id));
    return {};
}

}  // namespace velmora::engine
