/*
 * Keeps the job queue and the progress of runs in the database. A job is queued by enqueue_jobs,
 * marked running by claim_job, and then either put back by requeue_job or deleted by finish_job,
 * so a row in jobs means work not yet done. Jobs may belong to a run, whose counters cover search
 * jobs only, and a run is finished once no job row refers to it. Several functions test for that,
 * since a run can become empty in more than one way. The status functions only read.
 */
#include "velmora/db/queue.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "velmora/db/json_text.hpp"

namespace velmora::db {

namespace {

template <class T>
DbResult<void> done(const DbResult<T>& r) {
    if (!r) {
        return std::unexpected(r.error());
    }
    return {};
}

}  // namespace

// Adds jobs, or strengthens the ones already queued under the same key, and returns the run they
// joined, if any. An empty list returns early, so it never opens a run.
DbResult<std::optional<std::int64_t>> enqueue_jobs(Db& db, const std::vector<NewJob>& jobs,
                                                   RunChoice run) {
    if (jobs.empty()) {
        return std::optional<std::int64_t>{};
    }
    // All payloads are turned into text before the transaction opens, so one that fails leaves the
    // database untouched.
    std::vector<std::string> payloads;
    payloads.reserve(jobs.size());
    for (const auto& job : jobs) {
        auto text = json_text(job.payload);
        if (!text) {
            return std::unexpected(text.error());
        }
        payloads.push_back(std::move(*text));
    }
    return write_transaction(db, [&](Connection& w) -> DbResult<std::optional<std::int64_t>> {
        std::optional<std::int64_t> run_id;
        if (run != RunChoice::None) {
            // The newest unfinished run is reused, and a new one is made only when none is open.
            // The manual flag is written on creation alone, so a manual request that joins an open
            // run doesn't change it.
            auto open = w.query_optional<std::int64_t>(
                "SELECT id FROM runs WHERE finished IS NULL ORDER BY id DESC LIMIT 1");
            if (!open) {
                return std::unexpected(open.error());
            }
            if (*open) {
                run_id = **open;
            } else {
                auto created = w.query_one<std::int64_t>(
                    "INSERT INTO runs (started,manual) VALUES (?1,?2) RETURNING id",
                    w.clock().now_secs(), run == RunChoice::Manual ? 1 : 0);
                if (!created) {
                    return std::unexpected(created.error());
                }
                run_id = *created;
            }
        }
        std::int32_t count = 0;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const NewJob& job = jobs[i];
            auto inserted = w.run(
                "INSERT OR IGNORE INTO jobs (kind,key,source,payload,priority,created_at,run_id,"
                "query_id) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
                job.kind, job.key, job.source, payloads[i], job.priority, w.clock().now_secs(),
                run_id, job.query_id);
            if (!inserted) {
                return std::unexpected(inserted.error());
            }
            // Counts only search jobs, matching finish_job, so that done plus failed can reach
            // total. Two new search jobs and one new reviews job add 2.
            if (*inserted > 0) {
                count += job.kind == "search";
                continue;
            }
            // The insert was ignored, so the job exists already. Its priority can only become more
            // urgent, as lower numbers go first, and a request at priority 0 also clears any
            // waiting time.
            if (auto r = w.run("UPDATE jobs SET priority=min(priority,?2), next_at=CASE WHEN ?2=0 "
                               "THEN 0 ELSE next_at END WHERE key=?1",
                               job.key, job.priority);
                !r) {
                return std::unexpected(r.error());
            }
            // An existing job joins this run only if it has none, and only then is it counted. A
            // job that already belongs to a run stays there, so no search is added to a total
            // twice.
            auto joined =
                w.run("UPDATE jobs SET run_id=?2 WHERE key=?1 AND run_id IS NULL", job.key, run_id);
            if (!joined) {
                return std::unexpected(joined.error());
            }
            if (*joined > 0) {
                count += job.kind == "search";
            }
        }
        if (run_id) {
            if (auto r = w.run("UPDATE runs SET total=total+?2 WHERE id=?1", *run_id, count); !r) {
                return std::unexpected(r.error());
            }
            // If none of the jobs ended up in this run, no finish_job call would come to close it,
            // so it is closed here.
            if (auto r = w.run("UPDATE runs SET finished=?2 WHERE id=?1 AND NOT EXISTS "
                               "(SELECT 1 FROM jobs WHERE run_id=?1)",
                               *run_id, w.clock().now_secs());
                !r) {
                return std::unexpected(r.error());
            }
        }
        return run_id;
    });
}

// Picks and marks the job in one UPDATE, so two workers can't claim the same row. Waiting makes a
// job more urgent by one step per full 7200 seconds, down to 0: priority 5 after 14500 seconds
// counts as 3 and goes ahead of a fresh 4. Ties go to the lower id. The returned attempts already
// include this claim.
DbResult<std::optional<Job>> claim_job(Db& db, std::string_view source) {
    auto claimed = write_transaction(
        db,
        [&](Connection& w)
            -> DbResult<std::optional<std::tuple<
                std::int64_t, std::string, std::string, std::string, std::int64_t, std::int64_t,
                std::optional<std::int64_t>, std::optional<std::int64_t>>>> {
            return w.query_optional<std::int64_t, std::string, std::string, std::string,
                                    std::int64_t, std::int64_t, std::optional<std::int64_t>,
                                    std::optional<std::int64_t>>(
                "UPDATE jobs SET state='running', attempts=attempts+1 WHERE id=(SELECT id FROM "
                "jobs "
                "WHERE source=?1 AND state='queued' AND next_at<=?2 ORDER BY "
                "max(0, priority-(?2-created_at)/7200), id LIMIT 1) "
                "RETURNING id,kind,source,payload,priority,attempts,run_id,query_id",
                source, w.clock().now_secs());
        });
    if (!claimed) {
        return std::unexpected(claimed.error());
    }
    if (!*claimed) {
        return std::optional<Job>{};
    }
    auto& [id, kind, src, payload, priority, attempts, run_id, query_id] = **claimed;
    auto parsed = parse_json(payload);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return Job{id,       std::move(kind), std::move(src), std::move(*parsed),
               priority, attempts,        run_id,         query_id};
}

// Puts a job back to be claimed no earlier than next_at. With give_back the attempt that claim_job
// added is taken off again, so the try doesn't count.
DbResult<void> requeue_job(Db& db, std::int64_t job_id, std::int64_t next_at, bool give_back) {
    return write_transaction(db, [&](Connection& w) {
        return done(
            w.run("UPDATE jobs SET state='queued', next_at=?2, attempts=attempts-?3 "
                  "WHERE id=?1",
                  job_id, next_at, give_back ? 1 : 0));
    });
}

// Takes a connection and opens no transaction, so a caller can commit a job's results and its
// removal together. Whether it succeeded or failed, the job is deleted.
DbResult<void> finish_job(Connection& conn, std::int64_t job_id, bool ok, bool shared) {
    auto gone = conn.query_optional<std::string, std::optional<std::int64_t>>(
        "DELETE FROM jobs WHERE id=?1 RETURNING kind,run_id", job_id);
    if (!gone) {
        return std::unexpected(gone.error());
    }
    // A job that is already gone counts as success and changes no counter, so finishing twice
    // counts once.
    if (!*gone) {
        return {};
    }
    const auto& [kind, run_id] = **gone;
    if (!run_id) {
        return {};
    }
    if (kind == "search") {
        if (auto r = conn.run("UPDATE runs SET done=done+?2, failed=failed+?3, shared=shared+?4 "
                              "WHERE id=?1",
                              *run_id, ok ? 1 : 0, ok ? 0 : 1, shared ? 1 : 0);
            !r) {
            return std::unexpected(r.error());
        }
    }
    // Works because the job's own row was deleted above; otherwise it would keep its run open.
    // Jobs of other kinds skip the counters but still hold the run open until they are gone.
    return done(
        conn.run("UPDATE runs SET finished=?2 WHERE id=?1 AND finished IS NULL AND NOT "
                 "EXISTS (SELECT 1 FROM jobs WHERE run_id=?1)",
                 *run_id, conn.clock().now_secs()));
}

DbResult<void> complete_job(Db& db, std::int64_t job_id, bool ok) {
    return write_transaction(db, [&](Connection& w) { return finish_job(w, job_id, ok, false); });
}

// Reports the newest run, finished or not; with no run yet, those fields keep their defaults.
DbResult<RunStatus> run_status(Db& db) {
    auto reader = read_connection(db);
    RunStatus status;
    auto run = reader->query_optional<std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                      std::int64_t, std::optional<std::int64_t>>(
        "SELECT total,done,failed,shared,started,finished FROM runs ORDER BY id DESC LIMIT 1");
    if (!run) {
        return std::unexpected(run.error());
    }
    if (*run) {
        // The order here must match the SELECT list, as most of these columns share a type and a
        // swap would still compile.
        std::tie(status.total, status.done, status.failed, status.shared, status.started,
                 status.finished) = **run;
        status.running = !status.finished.has_value();
    }
    // Counts every job that isn't a search, in whatever run or state, including ones being worked
    // on.
    auto pages = reader->query_one<std::int64_t>("SELECT count(*) FROM jobs WHERE kind<>'search'");
    if (!pages) {
        return std::unexpected(pages.error());
    }
    status.waiting_pages = *pages;
    return status;
}

DbResult<std::vector<CountryStatus>> country_status(Db& db, std::int64_t since) {
    auto reader = read_connection(db);
    // Each sum adds up 0 or 1 per tracked query. The left join keeps queries that have no result
    // yet, with their time taken as 0, and EXISTS counts a query once however many failures it
    // has.
    auto rows =
        reader->query_all<std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t>(
            "SELECT q.country, count(*), "
            "sum(EXISTS (SELECT 1 FROM jobs j WHERE j.query_id=q.id AND j.kind='search')), "
            "sum(coalesce(l.at,0)>=?1), "
            "sum(EXISTS (SELECT 1 FROM failures f WHERE f.query_id=q.id AND f.at>=?1)) "
            "FROM queries q LEFT JOIN latest l ON l.query_id=q.id "
            "WHERE q.id IN (SELECT query_id FROM tracked) GROUP BY 1 ORDER BY 1",
            since);
    if (!rows) {
        return std::unexpected(rows.error());
    }
    std::vector<CountryStatus> out;
    out.reserve(rows->size());
    for (auto& [country, total, waiting, done_count, failed] : *rows) {
        out.push_back({std::move(country), total, waiting, done_count, failed});
    }
    // False sorts before true, so countries with nothing waiting come first, then those with
    // something done, then the larger totals. A country with 3 of 10 done precedes one with 0 of
    // 50. Equal keys keep the query's order by country code.
    std::stable_sort(out.begin(), out.end(), [](const CountryStatus& a, const CountryStatus& b) {
        const auto key = [](const CountryStatus& s) {
            return std::tuple(s.waiting > 0, s.done == 0, -s.total);
        };
        return key(a) < key(b);
    });
    return out;
}

// Sources without jobs are absent from the result. The earliest next_at is taken over all the
// source's jobs, running ones included.
DbResult<std::vector<QueueCount>> queue_by_source(Db& db) {
    auto reader = read_connection(db);
    auto rows = reader->query_all<std::string, std::int64_t, std::int64_t>(
        "SELECT source,count(*),min(next_at) FROM jobs GROUP BY source");
    if (!rows) {
        return std::unexpected(rows.error());
    }
    std::vector<QueueCount> out;
    for (auto& [source, jobs, next_at] : *rows) {
        out.push_back({std::move(source), jobs, next_at});
    }
    return out;
}

DbResult<std::int64_t> review_jobs_waiting(Db& db, std::string_view store_key) {
    // The closing colon keeps key 12 from matching 123. Comparing a prefix with substr, and not
    // LIKE, means an underscore or percent sign in a store key is matched literally.
    const std::string prefix = fmt::format("reviews:{}:", store_key);
    auto reader = read_connection(db);
    return reader->query_one<std::int64_t>(
        "SELECT count(*) FROM jobs WHERE kind='reviews' AND substr(key,1,?1)=?2",
        static_cast<std::int64_t>(prefix.size()), prefix);
}

// Requeues every running job, so it must run while no worker holds one, or that job could be
// claimed a second time. The interrupted attempt is given back, never going below 0, and open runs
// left without jobs are closed.
DbResult<void> reset_jobs(Db& db) {
    return write_transaction(db, [](Connection& w) -> DbResult<void> {
        if (auto r = w.run("UPDATE jobs SET state='queued', attempts=max(0,attempts-1) "
                           "WHERE state='running'");
            !r) {
            return std::unexpected(r.error());
        }
        return done(
            w.run("UPDATE runs SET finished=?1 WHERE finished IS NULL AND NOT EXISTS "
                  "(SELECT 1 FROM jobs WHERE run_id=runs.id)",
                  w.clock().now_secs()));
    });
}

}  // namespace velmora::db
