#include "velmora/engine/checks/source_worker.hpp"

#include <chrono>

#include "velmora/db/checks/check_writes.hpp"
#include "velmora/db/checks/run_state.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/results/charts.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/plan.hpp"
#include "velmora/engine/checks/plan_rules.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/checks/run_job.hpp"
#include "velmora/engine/checks/send_alerts.hpp"
#include "velmora/engine/checks/settle.hpp"
#include "velmora/engine/checks/slowed_sources.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::engine {

namespace {

using std::chrono::seconds;

// How long a worker waits before it tries again while the disk is full.
constexpr std::int64_t kDiskFullWaitSecs = 30;

std::uint32_t source_bit(stores::JobSource source) {
    return 1u << static_cast<unsigned>(source);
}

std::shared_ptr<spdlog::logger> runner_log() {
    return log_target("velmora_engine::runner");
}

void record_duration(Engine& engine, stores::JobSource source, double secs) {
    std::lock_guard lock(engine.job_times_mutex);
    auto& list = engine.job_times[source];
    list.push_back(secs);
    while (list.size() > kJobTimesKept)
        list.pop_front();
}

void requeue(Engine& engine, std::int64_t id, std::int64_t next_at, bool give_back) {
    if (auto r = db::requeue_job(*engine.db, id, next_at, give_back); !r) {
        runner_log()->error("job_again: {}", db::db_error_text(r.error()));
    }
}

// Stores the write that settles `job` (`kept`: one the full disk kept from being stored before).
// A failure other than a full disk is logged as the worker logs it and otherwise passed over: the
// job then stays running until the engine next starts. Answers false when the disk was full and
// nothing was stored.
bool store_settle(Engine& engine, const db::Job& job, const SettleWrite& write, bool succeeded,
                  bool kept) {
    using K = SettleWrite::Kind;
    db::DbResult<void> stored;
    switch (write.kind) {
        case K::requeue:
            stored = db::requeue_job(*engine.db, job.id, write.next_at, write.give_back);
            break;
        case K::finish:
            stored = db::complete_job(*engine.db, job.id, write.ok);
            break;
        case K::give_up:
            stored =
                db::give_up_search_job(*engine.db, job.id, job.query_id.value_or(0), write.reason);
            break;
    }
    if (stored) {
        // A job's end stored after the disk was full: there is space again. (A job put back
        // proves less: its answer may still not fit.)
        if (succeeded || (kept && write.kind != K::requeue))
            note_disk_space(engine);
        return true;
    }
    if (stored.error().is_disk_full()) {
        // Told once; the worker stores it again at its next turns.
        note_disk_full(engine);
        return false;
    }
    const std::string text = db::db_error_text(stored.error());
    if (write.kind == K::requeue) {
        runner_log()->error("job_again: {}", text);
    } else if (write.kind == K::finish && write.ok) {
        runner_log()->error("job_done: {}", text);
    } else {
        runner_log()->error("giving up: {}", text);
        // Its failure is the one just logged; a job left running goes back to the queue when the
        // engine next starts.
        (void)db::complete_job(*engine.db, job.id, false);
    }
    return true;
}

// Stores the settling, or keeps it for the worker's next turns when the disk is full. Answers
// false when it was kept.
bool store_or_keep(Engine& engine, stores::JobSource source, const db::Job& job, SettleWrite write,
                   bool succeeded, bool steps_after, bool kept = false) {
    if (store_settle(engine, job, write, succeeded, kept))
        return true;
    std::lock_guard lock(engine.unsaved_mutex);
    engine.unsaved.insert_or_assign(source,
                                    UnsavedSettle{job, std::move(write), succeeded, steps_after});
    return false;
}

// Settles the job by its result. Answers the wait that ends the turn (after Offline, a full
// disk, or a settling the full disk kept from being stored), or none when the steps after the
// job follow.
std::optional<std::int64_t> settle(Engine& engine, stores::JobSource source, const db::Job& job,
                                   const JobResult& result) {
    const std::int64_t now = engine.clock->now_secs();
    if (!result && result.error().db_error() != nullptr &&
        result.error().db_error()->is_disk_full()) {
        // Not the job's fault: it goes back untried, and the turn ends until there is space.
        note_disk_full(engine);
        (void)store_or_keep(engine, source, job,
                            SettleWrite::requeue_at(add_secs(now, kDiskFullWaitSecs), true), false,
                            false);
        return kDiskFullWaitSecs;
    }
    const auto action = settle_decision(result, job.attempts, job.kind, now);
    using K = SettleAction::Kind;
    switch (action.kind) {
        case K::done:
            if (result) {
                set_online(engine, true);
                clear_source_failures(engine, source);
                clear_slowed(engine, source);
            }
            if (!store_or_keep(engine, source, job, SettleWrite::finished(true), result.has_value(),
                               true)) {
                return kDiskFullWaitSecs;
            }
            return std::nullopt;
        case K::offline: {
            const bool stored = store_or_keep(
                engine, source, job, SettleWrite::requeue_at(action.next_at, true), false, false);
            set_online(engine, false);
            if (!stored)
                return kDiskFullWaitSecs;
            engine.offline_waits.fetch_or(source_bit(source));
            return 20;
        }
        case K::slowed: {
            const bool stored = store_or_keep(
                engine, source, job, SettleWrite::requeue_at(action.next_at, true), false, true);
            set_online(engine, true);
            std::optional<std::int64_t> retry;
            if (auto ra = result.error().store_error()->retry_after())
                retry = ra->count();
            mark_slowed(engine, source, retry);
            if (!stored)
                return kDiskFullWaitSecs;
            return std::nullopt;
        }
        case K::retry:
        case K::give_up:
            break;
    }
    runner_log()->warn("{} (kind={}, attempt={})", job_error_text(result.error()), job.kind,
                       job.attempts);
    if (action.counts_broken)
        count_source_failure(engine, source);
    SettleWrite write = SettleWrite::requeue_at(action.next_at, false);
    if (action.kind == K::give_up) {
        write = job.kind == "search" && job.query_id ? SettleWrite::given_up(action.reason)
                                                     : SettleWrite::finished(false);
    }
    if (!store_or_keep(engine, source, job, std::move(write), false, true))
        return kDiskFullWaitSecs;
    return std::nullopt;
}

void steps_after_job(Engine& engine, const db::Job& job);

// Stores again the settling that the full disk kept from being stored at an earlier turn. Answers
// none when the worker had none; otherwise the wait that ends the turn: 0 once it is stored (the
// steps after its job have then run), the full disk's wait while it still cannot be.
std::optional<std::int64_t> store_unsaved(Engine& engine, stores::JobSource source) {
    std::optional<UnsavedSettle> unsaved;
    {
        std::lock_guard lock(engine.unsaved_mutex);
        if (auto found = engine.unsaved.find(source); found != engine.unsaved.end()) {
            unsaved = std::move(found->second);
            engine.unsaved.erase(found);
        }
    }
    if (!unsaved)
        return std::nullopt;
    if (!store_or_keep(engine, source, unsaved->job, unsaved->write, unsaved->succeeded,
                       unsaved->steps_after, true)) {
        return kDiskFullWaitSecs;
    }
    if (unsaved->steps_after)
        steps_after_job(engine, unsaved->job);
    return 0;
}

}  // namespace

bool waits_after_offline(const Engine& engine, stores::JobSource source) {
    return (engine.offline_waits.load() & source_bit(source)) != 0;
}

db::DbResult<std::optional<db::Job>> take_job(Engine& engine, stores::JobSource source) {
    return db::claim_job(*engine.db, source);
}

void queue_category_charts(Engine& engine, std::string_view country) {
    const auto code = core::CountryCode::from(country);
    if (!code)
        return;
    auto library = db::load_library(*engine.db);
    if (!library)
        return;
    std::vector<db::NewJob> jobs;
    for (const auto& product : library->products) {
        if (product.paused || product.countries.empty() || !product.ios)
            continue;
        if (std::find(product.countries.begin(), product.countries.end(), country) ==
            product.countries.end()) {
            continue;
        }
        auto pages = db::read_page_info(*engine.db, product.ios->id, *code);
        if (!pages)
            continue;
        auto page = pages->find(product.ios->id);
        if (page == pages->end())
            continue;
        const auto categories = chart_categories(page->second, 1);
        if (categories.empty())
            continue;
        auto rank = db::chart_rank_today(*engine.db, product.ios->id, *code,
                                         core::ChartKind::grossing, categories.front());
        if (!rank || (*rank && **rank))
            continue;
        jobs.push_back(chart_job(core::ChartKind::free, categories.front(), country, 2));
        jobs.push_back(chart_job(core::ChartKind::grossing, categories.front(), country, 2));
    }
    if (jobs.empty())
        return;
    if (auto joined = db::enqueue_jobs(*engine.db, jobs, db::RunChoice::automatic);
        joined && joined->has_value()) {
        engine.run_active.store(true);
    }
    wake_workers(engine);
}

void check_run_end(Engine& engine) {
    // Asked after every job: only the newest run's row is read, never the queue.
    auto open = db::newest_run_open(*engine.db);
    if (open && !*open) {
        if (engine.run_active.exchange(false)) {
            auto sent = send_alerts(engine, false);
            if (!sent) {
                log_target("velmora_engine")
                    ->error("alerts: {}: {}", sent.error().code, sent.error().message);
            }
            emit_event(engine, events::finished());
            return;
        }
    }
    auto again = db::newest_run_open(*engine.db);
    if (again && *again)
        engine.run_active.store(true);
}

namespace {

// After every job but one that met Offline or a full disk: progress, a lookup's charts, the run's
// end.
void steps_after_job(Engine& engine, const db::Job& job) {
    emit_event(engine, events::progress());
    if (job.kind == "lookup")
        queue_category_charts(engine, payload_field(job, "country"));
    check_run_end(engine);
}

}  // namespace

std::int64_t worker_turn(Engine& engine, stores::JobSource source, std::stop_token stop) {
    engine.offline_waits.fetch_and(~source_bit(source));
    if (engine.stopping.load() || stop.stop_requested())
        return 30;
    // A job settled but not yet stored comes first: no other job is taken until it is.
    if (const auto wait = store_unsaved(engine, source))
        return *wait;
    if (engine.paused.load())
        return 30;
    if (!settings_snapshot(engine).on_battery && engine.on_battery.load())
        return 30;
    if (const auto slowed = source_slowdown(engine, source); slowed.slowed) {
        return slowed_wait_secs(slowed.until, engine.clock->now_secs());
    }
    auto claimed = take_job(engine, source);
    if (!claimed && claimed.error().is_disk_full()) {
        // Told once (the log is on the same disk); tried again now and then.
        note_disk_full(engine);
        return kDiskFullWaitSecs;
    }
    if (!claimed) {
        runner_log()->error("take_job: {}", db::db_error_text(claimed.error()));
        // A row that did not read has been finished as failed: go on with the next one.
        return claimed.error().is(db::DbErrorKind::json) ? 0 : 10;
    }
    if (!*claimed)
        return 30;
    const db::Job job = std::move(**claimed);
    if (engine.paused.load()) {
        // Paused between the check above and the claim: the job goes back untried, so nothing
        // queued after a pause runs before the user resumes.
        requeue(engine, job.id, engine.clock->now_secs(), true);
        return 30;
    }
    auto permit = acquire_permit(engine.job_slots, stop);
    if (!permit) {
        // Stopped while waiting in line: the job goes back untried.
        requeue(engine, job.id, engine.clock->now_secs(), true);
        return 30;
    }
    const auto started = engine.clock->monotonic();
    const JobResult result = run_job(engine, job);
    const std::chrono::duration<double> took = engine.clock->monotonic() - started;
    record_duration(engine, source, took.count() > 0 ? took.count() : 0.0);
    if (const auto wait = settle(engine, source, job, result))
        return *wait;
    steps_after_job(engine, job);
    return 0;
}

void run_source_worker(const std::shared_ptr<Engine>& engine_ptr, stores::JobSource source,
                       std::stop_token stop) {
    Engine& engine = *engine_ptr;
    for (;;) {
        // Armed before any look at the queue, so a wake-up during the turn ends the wait.
        const auto ticket = engine.wake.arm();
        const std::int64_t secs = worker_turn(engine, source, stop);
        if (secs == 0)
            continue;
        engine.wake.wait_for(ticket, *engine.clock, seconds(secs), stop);
        if (engine.stopping.load() || stop.stop_requested())
            return;
    }
}

void install_check_hooks(Engine& engine) {
    engine.hooks.run_source_worker = run_source_worker;
    engine.hooks.plan_run = [](Engine& e, bool manual,
                               std::optional<std::int64_t> product) -> ApiResult<void> {
        auto planned = plan_run(e, manual, product);
        if (!planned)
            return std::unexpected(planned.error());
        return {};
    };
    engine.hooks.send_alerts = send_alerts;
}

}  // namespace velmora::engine
