/*
 * Runs the job queue kept in the `jobs` table and the progress of the `runs` its jobs belong to.
 * Jobs enter through an enqueue that may open or join a run, are claimed per source by aged
 * priority, and then go back to queued or are deleted when settled. Changes go through a write
 * transaction, so a job row and its run's counters move together; a run closes once no job names
 * it. The status functions use a reader connection, and the reset puts jobs left running back in
 * the queue.
 */
#include "velmora/db/foundation/queue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "foundation/done.hpp"
#include "foundation/job_ages.hpp"
#include "foundation/row_records.hpp"
#include "velmora/db/foundation/json_text.hpp"

namespace velmora::db {

namespace {

// The highest job id ever given out, kept in `settings`.
constexpr std::string_view kJobIdMark = "row_id_mark:jobs";

}  // namespace

DbResult<std::optional<std::int64_t>> enqueue_jobs(Db& db, const std::vector<NewJob>& jobs,
                                                   RunChoice run) {
    if (jobs.empty()) {
        return std::optional<std::int64_t>{};
    }
    // Payloads become text before the transaction opens: one that cannot be written fails the
    // whole call with nothing queued and no run created.
    std::vector<std::string> payloads;
    payloads.reserve(jobs.size());
    for (const auto& job : jobs) {
        auto text = TRY(json_text(job.payload));
        payloads.push_back(std::move(text));
    }
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::optional<std::int64_t>> {
        std::optional<std::int64_t> run_id;
        if (run != RunChoice::none) {
            // An unfinished run is joined whatever its `manual` flag says; the flag is set only
            // when a run is created here.
            auto open = TRY(w.query_optional<std::int64_t>(
                "SELECT id FROM runs WHERE finished IS NULL ORDER BY id DESC LIMIT 1"));
            if (open) {
                run_id = *open;
            } else {
                auto created = TRY(w.query_one<std::int64_t>(
                    "INSERT INTO runs (started,manual) VALUES (?1,?2) RETURNING id",
                    w.clock().now_secs(), run == RunChoice::manual ? 1 : 0));
                run_id = created;
            }
        }
        // Job ids are never given out twice: a worker still settling a finished job names it by
        // its id, so a new job taking that id would be finished in its place.
        std::int64_t last_id = TRY(w.query_one<std::int64_t>(
            "SELECT max(coalesce((SELECT CAST(value AS INTEGER) FROM settings WHERE key=?1),0),"
            "coalesce((SELECT max(id) FROM jobs),0))",
            kJobIdMark));
        const std::int64_t first_id = last_id + 1;
        std::int32_t count = 0;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const NewJob& job = jobs[i];
            auto inserted = TRY(w.run(
                "INSERT OR IGNORE INTO jobs (id,kind,key,source,payload,priority,created_at,run_id,"
                "query_id) VALUES (?9,?1,?2,?3,?4,?5,?6,?7,?8)",
                job.kind, job.key, core::job_source_name(job.source), payloads[i], job.priority,
                w.clock().now_secs(), run_id, job.query_id, last_id + 1));
            // `last_id` moves only when a row went in, so an ignored job uses up no id and the
            // next one is offered the same number.
            if (inserted > 0) {
                ++last_id;
                count += job.kind == "search";
                continue;
            }
            // The key is already queued: the waiting job keeps its payload and can only become
            // more urgent. Priority 0 also clears its `next_at`, which ends any delay it was
            // waiting out.
            TRY(
                w.run("UPDATE jobs SET priority=min(priority,?2), next_at=CASE WHEN ?2=0 "
                      "THEN 0 ELSE next_at END WHERE key=?1",
                      job.key, job.priority));
            // A job that already belongs to a run stays there, so it is not counted in two totals,
            // and a key repeated within this batch counts once. Without a run this writes NULL
            // over NULL and may still raise `count`, which is then not used.
            auto joined = TRY(w.run("UPDATE jobs SET run_id=?2 WHERE key=?1 AND run_id IS NULL",
                                    job.key, run_id));
            if (joined > 0) {
                count += job.kind == "search";
            }
        }
        if (last_id >= first_id) {
            TRY(
                w.run("INSERT INTO settings (key,value) VALUES (?1,?2) ON CONFLICT (key) DO UPDATE "
                      "SET value=excluded.value",
                      kJobIdMark, std::to_string(last_id)));
        }
        if (run_id) {
            TRY(w.run("UPDATE runs SET total=total+?2 WHERE id=?1", *run_id, count));
            // Closes the run at once when nothing in the batch ended up in it, for example when
            // the jobs were all waiting under another run; no later job would settle and close it.
            TRY(
                w.run("UPDATE runs SET finished=?2 WHERE id=?1 AND NOT EXISTS "
                      "(SELECT 1 FROM jobs WHERE run_id=?1)",
                      *run_id, w.clock().now_secs()));
        }
        return run_id;
    });
}

namespace detail {

// A job gains one level per full 7200 seconds of waiting, down to 0: priority 5 created 15000
// seconds ago ranks as 5 - 2 = 3. Equal ranks go to the lower id.
constexpr std::string_view kNextJobSql =
    "SELECT id FROM jobs WHERE source=?1 AND state='queued' AND next_at<=?2 "
    "ORDER BY max(0, priority-(?2-created_at)/7200), id LIMIT 1";

DbResult<std::optional<std::int64_t>> next_job_by_statement(Connection& conn,
                                                            core::JobSource source,
                                                            std::int64_t now) {
    return conn.query_optional<std::int64_t>(kNextJobSql, core::job_source_name(source), now);
}

// The same choice as `kNextJobSql` without reading every waiting job. The jobs_next index gives
// the source's queued jobs by priority and then id. Within one priority, no job can age below
//     lb(p) = max(0, p - (now - oldest)/7200)
// where `oldest` is the smallest creation time of any job (kept by the writer, so it costs a few
// small reads). A priority whose lb is above the best aged priority found so far, and every
// higher one, cannot win; within a priority, the scan stops at the first job that reaches lb
// (the later ones have higher ids), and when lb equals the best found so far only lower ids are
// read. Arithmetic that would overflow is left to the statement itself.
DbResult<std::optional<std::int64_t>> next_job(Connection& conn, core::JobSource job_source,
                                               std::int64_t now) {
    const std::string_view source = core::job_source_name(job_source);
    // `min` over no rows answers one row holding NULL, hence an optional value rather than an
    // optional row.
    auto level = TRY(conn.query_one<std::optional<std::int64_t>>(
        "SELECT min(priority) FROM jobs WHERE source=?1 AND state='queued'", source));
    std::optional<std::int64_t> priority = level;
    if (!priority) {
        return std::optional<std::int64_t>{};
    }
    const auto oldest = TRY(oldest_job_time(conn));
    std::int64_t oldest_age = 0;
    if (!oldest || __builtin_sub_overflow(now, *oldest, &oldest_age)) {
        return next_job_by_statement(conn, job_source, now);
    }
    // The division rounds toward zero, which keeps order: a job no older than `oldest` never has
    // more steps than this, so the bound holds for creation times in the future as well.
    const std::int64_t oldest_age_steps = oldest_age / 7200;
    std::optional<std::pair<std::int64_t, std::int64_t>> best;  // (aged priority, id)

    // Example with an oldest age of 30000 seconds, 4 steps: priority 2 has lb 0. Its job 12, aged
    // one step, ranks 1 and the scan goes on; job 15, aged four steps, ranks 0 and ends it.
    // Priority 5 has lb 1, above 0, so the loop stops and job 15 wins.
    while (priority) {
        std::int64_t lb = 0;
        if (__builtin_sub_overflow(*priority, oldest_age_steps, &lb)) {
            return next_job_by_statement(conn, job_source, now);
        }
        lb = std::max<std::int64_t>(0, lb);
        if (best && lb > best->first) {
            break;  // this priority and every higher one age no lower than lb
        }
        // On a tie with the best rank only a lower id can win, so the scan is cut off at that id;
        // otherwise the whole priority is open.
        const std::int64_t below =
            best && lb == best->first ? best->second : std::numeric_limits<std::int64_t>::max();
        auto scan = TRY(conn.cached(
            "SELECT id, created_at FROM jobs WHERE source=?1 AND state='queued' AND priority=?2 "
            "AND id<?3 AND next_at<=?4 ORDER BY id"));
        TRY(scan->bind_all(source, *priority, below, now));
        for (;;) {
            auto has = TRY(scan->step());
            if (!has) {
                break;
            }
            auto row = TRY(scan->row<std::int64_t, std::int64_t>());
            const auto [id, created_at] = row;
            std::int64_t age = 0;
            std::int64_t aged = 0;
            if (__builtin_sub_overflow(now, created_at, &age) ||
                __builtin_sub_overflow(*priority, age / 7200, &aged)) {
                return next_job_by_statement(conn, job_source, now);
            }
            aged = std::max<std::int64_t>(0, aged);
            // Pairs compare by rank first and id second, the same order as the statement's ORDER
            // BY.
            if (!best || std::pair(aged, id) < *best) {
                best = std::pair(aged, id);
            }
            if (aged <= lb) {
                break;  // nothing later in this priority can do better
            }
        }
        // Jumps to the next priority in use, so gaps cost nothing. Jobs not yet due count here
        // too; their priority just gives an empty scan.
        auto next = TRY(conn.query_optional<std::int64_t>(
            "SELECT priority FROM jobs WHERE source=?1 AND state='queued' AND priority>?2 "
            "ORDER BY priority LIMIT 1",
            source, *priority));
        priority = next;
    }
    // Jobs are queued for this source, but none of them is due yet.
    if (!best) {
        return std::optional<std::int64_t>{};
    }
    return std::optional<std::int64_t>{best->second};
}

}  // namespace detail

DbResult<std::optional<Job>> claim_job(Db& db, core::JobSource source) {
    using Claimed = std::tuple<std::int64_t, std::string, std::string, std::int64_t, std::int64_t,
                               std::optional<std::int64_t>, std::optional<std::int64_t>>;
    // Choosing the job and marking it running share one write transaction, so no other claim can
    // take the same row in between. The attempt is counted here, so the `attempts` handed out
    // includes the one about to start.
    auto claimed = TRY(write_transaction(db, [&](WriteTx& w) -> DbResult<std::optional<Claimed>> {
        auto id = TRY(detail::next_job(w, source, w.clock().now_secs()));
        if (!id) {
            return std::nullopt;
        }
        return w.query_optional<std::int64_t, std::string, std::string, std::int64_t, std::int64_t,
                                std::optional<std::int64_t>, std::optional<std::int64_t>>(
            "UPDATE jobs SET state='running', attempts=attempts+1 WHERE id=?1 "
            "RETURNING id,kind,payload,priority,attempts,run_id,query_id",
            *id);
    }));
    if (!claimed) {
        return std::optional<Job>{};
    }
    auto& [id, kind, payload, priority, attempts, run_id, query_id] = *claimed;
    // Parsed after the commit, because settling an unreadable job below opens a write transaction
    // of its own.
    auto parsed = parse_json(payload);
    if (!parsed) {
        // A row that does not read would block its source: it is finished as failed, and the
        // Json error (naming the job) tells the caller to go on with the next one.
        (void)complete_job(db, id, false);
        auto error = parsed.error();
        error.message = fmt::format("job {} ({}) does not read: {}", id, kind, error.message);
        return std::unexpected(error);
    }
    // The row was chosen by its source.
    return Job{id,       std::move(kind), source, std::move(*parsed),
               priority, attempts,        run_id, query_id};
}

DbResult<void> requeue_job(Db& db, std::int64_t job_id, std::int64_t next_at, bool give_back) {
    return write_transaction(db, [&](WriteTx& w) {
        // `give_back` undoes the attempt the claim counted: a job claimed at 2 stands at 3 and
        // returns to 2. The job keeps its `run_id`, so its run stays open while it waits.
        return done(
            w.run("UPDATE jobs SET state='queued', next_at=?2, attempts=attempts-?3 "
                  "WHERE id=?1",
                  job_id, next_at, give_back ? 1 : 0));
    });
}

// Works inside the caller's transaction, so a job's results and its removal can be committed
// together.
DbResult<void> finish_job(WriteTx& conn, std::int64_t job_id, bool ok, bool shared) {
    auto gone = TRY(conn.query_optional<std::string, std::optional<std::int64_t>>(
        "DELETE FROM jobs WHERE id=?1 RETURNING kind,run_id", job_id));
    // The delete decides who settles the job: a second call for the same id finds no row and
    // leaves the run's counters alone.
    if (!gone) {
        return {};
    }
    const auto& [kind, run_id] = *gone;
    if (!run_id) {
        return {};
    }
    // Only searches count toward a run's figures, matching what enqueue adds to `total`; jobs of
    // other kinds still hold the run open.
    if (kind == "search") {
        TRY(
            conn.run("UPDATE runs SET done=done+?2, failed=failed+?3, shared=shared+?4 "
                     "WHERE id=?1",
                     *run_id, ok ? 1 : 0, ok ? 0 : 1, shared ? 1 : 0));
    }
    // Must follow the delete, or the job being settled would itself keep the run open. The check
    // on `finished` preserves the time of an earlier close.
    return done(
        conn.run("UPDATE runs SET finished=?2 WHERE id=?1 AND finished IS NULL AND NOT "
                 "EXISTS (SELECT 1 FROM jobs WHERE run_id=?1)",
                 *run_id, conn.clock().now_secs()));
}

DbResult<void> complete_job(Db& db, std::int64_t job_id, bool ok) {
    return write_transaction(db, [&](WriteTx& w) { return finish_job(w, job_id, ok, false); });
}

DbResult<RunStatus> run_status(Db& db) {
    auto reader = read_connection(db);
    RunStatus status;
    // The newest run is reported whether open or finished; with no run at all the status keeps its
    // initial values.
    auto run = TRY(reader->query_optional<std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                          std::int64_t, std::optional<std::int64_t>>(
        "SELECT total,done,failed,shared,started,finished FROM runs ORDER BY id DESC LIMIT 1"));
    if (run) {
        std::tie(status.total, status.done, status.failed, status.shared, status.started,
                 status.finished) = *run;
        status.running = !status.finished.has_value();
    }
    auto pages = TRY(reader->query_one<std::int64_t>(
        "SELECT coalesce(sum(count),0) FROM job_counts WHERE search=0"));
    status.waiting_pages = pages;
    return status;
}

DbResult<std::vector<CountryStatus>> country_status(Db& db, std::int64_t since) {
    auto reader = read_connection(db);
    // The left join keeps tracked queries that have no `latest` row. The IS NOT NULL test turns
    // their missing time into 0, where a bare comparison would give NULL, and a country made up
    // only of such queries would sum to NULL.
    auto rows =
        TRY(reader->query_all<std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t>(
            "SELECT q.country, count(*), "
            "sum(EXISTS (SELECT 1 FROM jobs j WHERE j.query_id=q.id AND j.kind='search')), "
            "sum(l.at IS NOT NULL AND l.at>=?1), "
            "sum(EXISTS (SELECT 1 FROM failures f WHERE f.query_id=q.id AND f.at>=?1)) "
            "FROM queries q LEFT JOIN latest l ON l.query_id=q.id "
            "WHERE q.id IN (SELECT query_id FROM tracked) GROUP BY 1 ORDER BY 1",
            since));
    auto out = row_records<CountryStatus>(std::move(rows));
    // False sorts before true: countries with nothing waiting come first, then those with
    // something done, then larger totals. The stable sort leaves ties in the country order of the
    // query.
    std::stable_sort(out.begin(), out.end(), [](const CountryStatus& a, const CountryStatus& b) {
        const auto key = [](const CountryStatus& s) {
            return std::tuple(s.waiting > 0, s.done == 0, -s.total);
        };
        return key(a) < key(b);
    });
    return out;
}

DbResult<std::vector<QueueCount>> queue_by_source(Db& db) {
    auto reader = read_connection(db);
    // Counts running jobs along with queued ones. A source without jobs has no entry, and a name
    // that does not parse as a source is left out.
    auto rows = TRY(reader->query_all<std::string, std::int64_t, std::int64_t>(
        "SELECT source,count(*),min(next_at) FROM jobs GROUP BY source"));
    std::vector<QueueCount> out;
    for (const auto& [name, jobs, next_at] : rows) {
        if (const auto source = core::parse_job_source(name))
            out.push_back({*source, jobs, next_at});
    }
    return out;
}

DbResult<std::vector<std::pair<core::JobSource, std::int64_t>>> jobs_by_source(Db& db) {
    auto reader = read_connection(db);
    // Sums the per-source rows of `job_counts` instead of counting the `jobs` table; unknown
    // source names are skipped here as well.
    auto rows = TRY(reader->query_all<std::string, std::int64_t>(
        "SELECT source,sum(count) FROM job_counts GROUP BY source"));
    std::vector<std::pair<core::JobSource, std::int64_t>> out;
    for (const auto& [name, jobs] : rows) {
        if (const auto source = core::parse_job_source(name))
            out.emplace_back(*source, jobs);
    }
    return out;
}

DbResult<std::int64_t> review_jobs_waiting(Db& db, std::string_view store_key) {
    // The closing colon keeps one store's key from matching a longer one: "reviews:12:" does not
    // match "reviews:123:". Comparing with substr, not LIKE, means % and _ in a key have no
    // special meaning.
    const std::string prefix = fmt::format("reviews:{}:", store_key);
    auto reader = read_connection(db);
    return reader->query_one<std::int64_t>(
        "SELECT count(*) FROM jobs WHERE kind='reviews' AND substr(key,1,?1)=?2",
        static_cast<std::int64_t>(prefix.size()), prefix);
}

DbResult<void> reset_jobs(Db& db) {
    return write_transaction(db, [](WriteTx& w) -> DbResult<void> {
        // A job still marked running when the database opens has no worker, so it is queued again
        // and its unfinished attempt is taken back, never below 0.
        TRY(
            w.run("UPDATE jobs SET state='queued', attempts=max(0,attempts-1) "
                  "WHERE state='running'"));
        // Closes runs whose last job is already gone, since no job is left whose settling would do
        // it.
        return done(
            w.run("UPDATE runs SET finished=?1 WHERE finished IS NULL AND NOT EXISTS "
                  "(SELECT 1 FROM jobs WHERE run_id=runs.id)",
                  w.clock().now_secs()));
    });
}

}  // namespace velmora::db
