/*
 * Turns query ids into search jobs and queues them, either straight away for given queries or for
 * a comparison of one keyword across countries. Jobs asked for directly carry priority 0 and
 * planned ones priority 1. The comparison answers at once with whatever is stored, marks the rows
 * whose answer is missing or too old as waiting, and queues searches for just those. A small check
 * of remote ids stands apart from this.
 */
#include "velmora/engine/library/checks_at_once.hpp"

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_event.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::engine {
namespace {

std::vector<db::NewJob> jobs_at(const std::vector<std::int64_t>& query_ids, std::int64_t priority) {
    std::vector<db::NewJob> jobs;
    jobs.reserve(query_ids.size());
    for (const auto id : query_ids)
        jobs.push_back(search_job(id, priority));
    return jobs;
}

}  // namespace

std::vector<db::NewJob> search_jobs(const std::vector<std::int64_t>& query_ids) {
    return jobs_at(query_ids, 0);
}

std::vector<db::NewJob> planned_search_jobs(const std::vector<std::int64_t>& query_ids) {
    return jobs_at(query_ids, 1);
}

// With no ids nothing is queued, yet the workers are still woken and progress is still announced.
// Queuing comes first, so a storage failure returns before either happens.
ApiResult<void> check_queries_now(Engine& engine, const std::vector<std::int64_t>& query_ids) {
    if (!query_ids.empty()) {
        const auto run = TRY(
            from_db(db::enqueue_jobs(*engine.db, search_jobs(query_ids), db::RunChoice::manual)));
        if (run)
            engine.run_active.store(true);
    }
    wake_workers(engine);
    emit_event(engine, events::progress());
    return {};
}

ApiResult<std::vector<CompareRow>> compare_across_countries(
    Engine& engine, std::string_view text, const std::vector<std::string>& countries,
    core::Platform platform) {
    const std::int64_t now = db::now_secs(engine.db->clock());
    std::vector<db::NewJob> jobs;
    std::vector<CompareRow> rows;
    // The limit counts places in the caller's list, not rows made, so an unknown country that is
    // skipped still uses one up.
    for (std::size_t i = 0; i < countries.size() && i < kMaxCompareCountries; ++i) {
        const auto code = core::CountryCode::from(countries[i]);
        if (!code)
            continue;
        CompareRow row;
        row.country = countries[i];  // as the caller gave it
        row.query_id = TRY(from_db(db::ensure_query(*engine.db, text, *code, platform)));
        auto detail = TRY(from_db(db::keyword_detail(*engine.db, row.query_id, std::nullopt)));
        // A query never checked is not fresh, and neither is one whose age has reached exactly
        // `kCompareFresh`.
        const bool fresh = detail.checked_at && now - *detail.checked_at < kCompareFresh;
        if (!fresh) {
            jobs.push_back(search_job(row.query_id, 0));
            row.waiting = true;
        }
        // An old answer is still handed over while its new search waits, so a row can have both
        // `waiting` and a detail.
        if (detail.checked_at)
            row.detail = std::move(detail);
        rows.push_back(std::move(row));
    }
    TRY(queue_jobs(engine, jobs, db::RunChoice::none));
    return rows;
}

// Accepts 1 to 63 ASCII letters, digits or hyphens and returns a copy. Anything else gets the same
// answer as an id that doesn't exist.
ApiResult<std::string> check_remote_id(std::string_view id) {
    if (id.empty() || id.size() > 63)
        return std::unexpected(not_found_error());
    for (const unsigned char c : id) {
        const bool ok =
            c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok)
            return std::unexpected(not_found_error());
    }
    return std::string(id);
}

}  // namespace velmora::engine
