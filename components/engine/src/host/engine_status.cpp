/*
 * Keeps the engine's live state (online, paused, disk full, failures and slowdowns per source) and
 * reports it in two ways. Changes are pushed to subscribers as events, while the full status and
 * the queues per source are computed on request from the database and the shared maps. Flags
 * change through atomic exchanges, and several setters use the old value to send an event only on
 * a real change. Each map is read under its own mutex, and one function holds two of them, so
 * their order matters.
 */
#include "velmora/engine/host/engine_status.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "velmora/core/time/schedule.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/normalize_settings.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/stores/http/store_client.hpp"

namespace velmora::engine {

using stores::JobSource;

void wake_workers(Engine& engine) {
    engine.wake.notify_all();
}

void emit_event(Engine& engine, EngineEvent event) {
    engine.events.send(std::move(event));
}

BroadcastReceiver<EngineEvent> subscribe_events(Engine& engine) {
    return engine.events.subscribe();
}

void set_online(Engine& engine, bool online) {
    // The exchange stores the new value and gives the old one in a single step, so when several
    // threads report the same change, one of them sends the event.
    if (engine.online.exchange(online) == online) {
        return;
    }
    emit_event(engine, events::network(online));
    if (online) {
        wake_workers(engine);
    }
}

void clear_source_failures(Engine& engine, JobSource source) {
    std::lock_guard lock(engine.failures_mutex);
    // Dropping the entry starts the count again at zero, so a later series of failures can
    // announce the source as broken once more.
    engine.failures.erase(source);
}

void count_source_failure(Engine& engine, JobSource source) {
    std::uint32_t before = 0;
    {
        std::lock_guard lock(engine.failures_mutex);
        auto& count = engine.failures[source];
        before = count;
        // Stopping at the maximum keeps the count from wrapping to 0, which would let it pass the
        // threshold and send the event again.
        if (count < std::numeric_limits<std::uint32_t>::max()) {
            ++count;
        }
    }
    // True for the third failure since the last clear: earlier values of 0 and 1 are silent, 2
    // sends, 3 and above are silent. The event goes out after the lock is released.
    if (before == 2) {
        emit_event(engine, events::broken(stores::job_source_label(source)));
    }
}

void emit_library_changed(Engine& engine) {
    emit_event(engine, events::library());
}

void emit_ai_change(Engine& engine, std::string_view client, std::string_view summary,
                    std::optional<std::int64_t> undo) {
    emit_event(engine, events::ai_change(fmt::format("{} {}", client, summary), undo));
    emit_library_changed(engine);
}

SourceSlowdown source_slowdown(const Engine& engine, JobSource source) {
    const std::int64_t now = engine.clock->now_secs();
    std::lock_guard lock(engine.slowed_mutex);
    auto state = slowed_state(engine.slowed, stores::job_source_name(source), now);
    // A missing end time becomes 0, so callers must look at the slowed flag before they use the
    // time.
    return SourceSlowdown{state.slowed, state.until.value_or(0)};
}

std::int64_t next_check_at(const Settings& settings, std::int64_t now_secs) {
    const ClockTime at = check_time(settings);
    const core::Instant now{std::chrono::seconds{now_secs}};
    // The time of day is passed as seconds since midnight: 9:30 becomes 9 * 3600 + 30 * 60 =
    // 34200.
    const auto next = core::next_time_of_day(
        core::local_date_time(now),
        core::TimeOfDay{static_cast<std::uint32_t>(at.hour * 3600 + at.minute * 60), 0});
    return std::chrono::floor<std::chrono::seconds>(next.instant).time_since_epoch().count();
}

// Works out a time in seconds for each source and answers the largest, not the sum, which treats
// the sources as working side by side.
std::int64_t estimate_time_left(Engine& engine) {
    auto queues = db::jobs_by_source(*engine.db);
    if (!queues) {
        // A failed query looks the same as no work, so 0 does not prove that the queues are empty.
        return 0;
    }
    const std::int64_t now = engine.clock->now_secs();
    double largest = 0;
    // Held until the function returns, while slowed_mutex is taken inside the loop; code that took
    // the two the other way round could deadlock with this.
    std::lock_guard times_lock(engine.job_times_mutex);
    for (JobSource source : stores::all_job_sources) {
        std::int64_t jobs = 0;
        for (const auto& [queued, count] : *queues) {
            if (queued == source) {
                jobs = count;
            }
        }
        if (jobs == 0) {
            continue;
        }
        // Seconds per job at the source's rate: 20 a minute gives 3. It serves as the estimate
        // until five measured times exist.
        const double pace = 60.0 / stores::job_source_per_minute(source);
        double per_job = pace;
        if (auto it = engine.job_times.find(source);
            it != engine.job_times.end() && it->second.size() >= 5) {
            per_job = std::accumulate(it->second.begin(), it->second.end(), 0.0) /
                      static_cast<double>(it->second.size());
        }
        double wait = 0;
        {
            // Lock order: durations first, then the slowed map.
            std::lock_guard slowed_lock(engine.slowed_mutex);
            auto state = slowed_state(engine.slowed, stores::job_source_name(source), now);
            if (state.slowed && state.until) {
                // An end time already past would give a negative wait, which is cut to 0.
                wait = std::max<double>(0, static_cast<double>(*state.until - now));
            }
        }
        // The measured average counts for no less than 90% of the pace. With 10 jobs, a pace of 3
        // s, an average of 1 s and a wait of 30 s, this is 10 * 2.7 + 30 = 57.
        const double time = static_cast<double>(jobs) * std::max(per_job, 0.9 * pace) + wait;
        if (time > largest) {
            largest = time;
        }
    }
    if (std::isnan(largest)) {
        return 0;
    }
    const double up = std::ceil(largest);
    // The bound is 2^63, one more than the largest int64; converting a double that big, or
    // infinity, would be undefined behaviour.
    if (up >= 9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(up);
}

void note_disk_full(Engine& engine) {
    // Only the change from false to true logs and sends, so repeated failures on a full disk give
    // one toast until note_disk_space resets the flag.
    if (!engine.disk_full.exchange(true)) {
        log_target("velmora_engine::runner")->error("checks: the disk is full");
        emit_event(engine, events::toast("error", "Checks cannot be saved because the disk is full",
                                         "Free some space. Checking goes on by itself then."));
        emit_event(engine, events::progress());
    }
}

void note_disk_space(Engine& engine) {
    if (engine.disk_full.exchange(false)) {
        emit_event(engine, events::progress());
    }
}

ApiResult<Status> engine_status(Engine& engine) {
    auto run = TRY(from_db(db::run_status(*engine.db)));
    // The fields are filled one after another under separate locks and queries, so they can be
    // from slightly different moments.
    Status status;
    status.progress = run;
    status.left = estimate_time_left(engine);
    status.paused = engine.paused.load();
    status.online = engine.online.load();
    status.on_battery = engine.on_battery.load();
    status.disk_full = engine.disk_full.load();
    for (JobSource source : stores::all_job_sources) {
        auto slowdown = source_slowdown(engine, source);
        if (slowdown.slowed) {
            status.slowed.push_back(SlowedSource{std::string(stores::job_source_name(source)),
                                                 std::string(stores::job_source_label(source)),
                                                 slowdown.until});
        }
    }
    status.next_check = next_check_at(settings_snapshot(engine), engine.clock->now_secs());
    {
        std::lock_guard lock(engine.failures_mutex);
        for (const auto& [source, count] : engine.failures) {
            // The same threshold as the broken event: a source is listed from its third counted
            // failure.
            if (count > 2) {
                status.broken.emplace_back(stores::job_source_label(source));
            }
        }
    }
    return status;
}

nlohmann::ordered_json status_json(const Status& status) {
    using nlohmann::ordered_json;
    auto optional = [](const std::optional<std::int64_t>& v) {
        return v ? ordered_json(*v) : ordered_json(nullptr);
    };
    const db::RunStatus& p = status.progress;
    ordered_json progress = ordered_json::object();
    progress["running"] = p.running;
    progress["total"] = p.total;
    progress["done"] = p.done;
    progress["failed"] = p.failed;
    progress["shared"] = p.shared;
    progress["waitingPages"] = p.waiting_pages;
    // A start of 0 becomes null only when no run is going and none has finished; otherwise the
    // number is sent as it is.
    progress["started"] = p.started == 0 && !p.running && !p.finished ? ordered_json(nullptr)
                                                                      : ordered_json(p.started);
    progress["finished"] = optional(p.finished);
    ordered_json slowed = ordered_json::array();
    for (const auto& s : status.slowed) {
        ordered_json one = ordered_json::object();
        one["source"] = s.source;
        one["label"] = s.label;
        one["until"] = s.until;
        slowed.push_back(std::move(one));
    }
    ordered_json out = ordered_json::object();
    out["progress"] = std::move(progress);
    out["left"] = status.left;
    out["paused"] = status.paused;
    out["online"] = status.online;
    out["onBattery"] = status.on_battery;
    out["slowed"] = std::move(slowed);
    out["nextCheck"] = status.next_check;
    out["broken"] = status.broken;
    out["diskFull"] = status.disk_full;
    return out;
}

ApiResult<nlohmann::ordered_json> source_queues(Engine& engine) {
    using nlohmann::ordered_json;
    auto queues = TRY(from_db(db::queue_by_source(*engine.db)));
    // Without a store the rates are shown at their normal speed.
    const double speed = engine.store ? stores::current_speed(*engine.store) : 1.0;
    ordered_json out = ordered_json::array();
    for (JobSource source : stores::all_job_sources) {
        // Stays 0 for a source the query does not mention, so each source appears in the output
        // even with nothing queued.
        std::int64_t waiting = 0;
        for (const auto& q : queues) {
            if (q.source == source) {
                waiting = q.jobs;
            }
        }
        const double per_minute = std::round(stores::job_source_per_minute(source) * speed);
        const auto slowdown = source_slowdown(engine, source);
        ordered_json one = ordered_json::object();
        one["source"] = stores::job_source_name(source);
        one["label"] = stores::job_source_label(source);
        one["waiting"] = waiting;
        // JSON has no infinity or NaN, so such a rate is given as null.
        one["perMinute"] =
            std::isfinite(per_minute) ? ordered_json(per_minute) : ordered_json(nullptr);
        one["until"] = slowdown.slowed ? ordered_json(slowdown.until) : ordered_json(nullptr);
        out.push_back(std::move(one));
    }
    return out;
}

ApiResult<void> set_paused(Engine& engine, bool on) {
    // The setting is stored first: when the write fails, TRY returns here, and neither the flag
    // nor the workers are touched.
    TRY(from_db(db::write_transaction(*engine.db, [&](db::WriteTx& writer) {
        return db::upsert_setting(writer, "paused", on ? "true" : "false");
    })));
    engine.paused.exchange(on);
    // Workers are woken for a pause as well as for a resume.
    wake_workers(engine);
    emit_event(engine, events::progress());
    return {};
}

}  // namespace velmora::engine
