#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/core/stores/job_source.hpp"
#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// A job to add to the queue.
struct NewJob {
    std::string kind;  // "search", "playsearch", "reach", "lookup", "hints", "page", "play",
                       // "chart", "reviews" or "developer"
    std::string key;   // unique in the queue: the kind, a colon, its parts ("search:12")
    core::JobSource source = core::JobSource::apple_search;  // the worker that runs it
    nlohmann::json payload;
    std::int64_t priority = 0;  // lower runs first
    std::optional<std::int64_t> query_id;
};

// A claimed job.
struct Job {
    std::int64_t id = 0;
    std::string kind;
    core::JobSource source = core::JobSource::apple_search;
    nlohmann::json payload;
    std::int64_t priority = 0;
    std::int64_t attempts = 0;  // counting this claim
    std::optional<std::int64_t> run_id;
    std::optional<std::int64_t> query_id;
};

// Which run added jobs join: none; the open run or a new automatic one; the open run or a new
// manual one.
enum class RunChoice { none, automatic, manual };

// The newest run (counters 0 and not running when there is none).
struct RunStatus {
    bool running = false;
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int64_t failed = 0;
    std::int64_t shared = 0;
    std::int64_t started = 0;
    std::optional<std::int64_t> finished;
    std::int64_t waiting_pages = 0;  // queued or running jobs whose kind is not "search"
    friend bool operator==(const RunStatus&, const RunStatus&) = default;
};

// One country's progress over the tracked queries.
struct CountryStatus {
    std::string country;
    std::int64_t total = 0;
    std::int64_t waiting = 0;
    std::int64_t done = 0;
    std::int64_t failed = 0;
    friend bool operator==(const CountryStatus&, const CountryStatus&) = default;
};

// The jobs of one source (queued and running alike) and the earliest `next_at` among them.
struct QueueCount {
    core::JobSource source = core::JobSource::apple_search;
    std::int64_t jobs = 0;
    std::int64_t next_at = 0;
    friend bool operator==(const QueueCount&, const QueueCount&) = default;
};

// Adds jobs in one write transaction and returns the run they joined (none for RunChoice::none
// or an empty list, which touches nothing). A job whose key is already queued or running is not
// added again: the waiting one keeps the lower priority (and becomes due at once for priority
// 0) and joins the run when it had none. A run counts only search jobs in `total`; a run left
// without any job is finished at once.
// Job ids are never given out twice (the highest one given is kept in `settings`), so a job
// finished by its id can only ever be the job that was claimed.
DbResult<std::optional<std::int64_t>> enqueue_jobs(Db& db, const std::vector<NewJob>& jobs,
                                                   RunChoice run);

// Claims the next due queued job of `source` by aged priority (the priority lowered by 1 for
// every whole two hours since the job was created, never below 0; ties to the older id): marks
// it running and counts the attempt. None when nothing is due. One write transaction. A claimed
// row whose payload does not read is finished as failed (so it never blocks its source) and
// answers the Json error naming the job.
DbResult<std::optional<Job>> claim_job(Db& db, core::JobSource source);

// Puts a claimed job back in the queue, due at `next_at`; `give_back` returns the attempt (the
// job was postponed without being tried).
DbResult<void> requeue_job(Db& db, std::int64_t job_id, std::int64_t next_at, bool give_back);

// Removes a finished job and counts it in its run (search jobs only: done or failed, and shared
// when the answer came from elsewhere); finishes the run when it has no job left. Runs inside
// the caller's write transaction. A job that is already gone is no error.
DbResult<void> finish_job(WriteTx& conn, std::int64_t job_id, bool ok, bool shared);

// `finish_job` (not shared) in a write transaction of its own.
DbResult<void> complete_job(Db& db, std::int64_t job_id, bool ok);

// The newest run's counters: zeros and not running before the first run. Reads only.
DbResult<RunStatus> run_status(Db& db);

// Per country over the tracked queries: how many, how many have a search job waiting, how many
// have an answer at or after `since`, how many failed at or after it. Countries with nothing
// waiting first, then those with answers, then the larger ones; otherwise by country code.
DbResult<std::vector<CountryStatus>> country_status(Db& db, std::int64_t since);

// Per source with a job, in the order of the stored names; jobs of a source the app does not
// know (a row changed outside it) are not counted.
DbResult<std::vector<QueueCount>> queue_by_source(Db& db);

// How many jobs (queued or running) each source has, from the kept job counts: sources without
// a job are left out, and so are jobs of a source the app does not know.
DbResult<std::vector<std::pair<core::JobSource, std::int64_t>>> jobs_by_source(Db& db);

// The number of review jobs of the app with this store key (queued or running).
DbResult<std::int64_t> review_jobs_waiting(Db& db, std::string_view store_key);

// The start-up reset, before any job is claimed: every running job (cut off by the end of the
// process) is queued again with its attempt given back (not below 0), and every open run without
// jobs is finished now. One write transaction.
DbResult<void> reset_jobs(Db& db);

}  // namespace velmora::db

namespace velmora::db::detail {
// The id of the job `claim_job` takes at `now`: the statement that defines the order, and the
// search that gives the same answer without reading every waiting job.
DbResult<std::optional<std::int64_t>> next_job_by_statement(Connection& conn,
                                                            core::JobSource source,
                                                            std::int64_t now);
DbResult<std::optional<std::int64_t>> next_job(Connection& conn, core::JobSource source,
                                               std::int64_t now);
}  // namespace velmora::db::detail
