#pragma once

// The job kinds `run_job` dispatches to, one function per kind.

#include <optional>
#include <vector>

#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/reviews/reviews.hpp"
#include "velmora/engine/checks/job_error.hpp"
#include "velmora/stores/read/records.hpp"

namespace velmora::engine {

class Engine;

JobResult run_search_job(Engine& engine, const db::Job& job);
JobResult run_lookup_job(Engine& engine, const db::Job& job);
JobResult run_page_job(Engine& engine, const db::Job& job);
JobResult run_play_page_job(Engine& engine, const db::Job& job);
JobResult run_play_search_job(Engine& engine, const db::Job& job);
JobResult run_chart_job(Engine& engine, const db::Job& job);
JobResult run_reviews_job(Engine& engine, const db::Job& job);
JobResult run_hints_job(Engine& engine, const db::Job& job);
JobResult run_reach_job(Engine& engine, const db::Job& job);
JobResult run_developer_job(Engine& engine, const db::Job& job);

inline std::unexpected<JobError> store_failed(stores::StoreError e) {
    return std::unexpected(JobError::store(std::move(e)));
}
inline std::unexpected<JobError> db_failed(db::DbError e) {
    return std::unexpected(JobError::storage(std::move(e)));
}

// The tracked query a search job checks; none for a job that names no query (nothing to do).
core::Result<std::optional<db::QueryPlace>, JobError> job_query(Engine& engine, const db::Job& job);

// Store reviews in the form storage takes them (one record type).
inline const std::vector<stores::StoreReview>& to_stored_reviews(
    const std::vector<stores::StoreReview>& in) {
    return in;
}

}  // namespace velmora::engine
