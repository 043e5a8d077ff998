/*
 * Wakes at a fixed pause and starts the engine's time-bound work: the planned check, the alert
 * digest and the daily maintenance, besides passing on battery changes. run_ticker calls tick in a
 * loop, and tick compares stamps kept in the settings table with due times computed from the
 * clock. A stamp is written before its work starts, so a later tick or a restart does not start
 * the same work again. The check and the maintenance run as tasks in the caller's set, while the
 * digest is sent on the ticker's own thread.
 */
#include "velmora/engine/start/ticker.hpp"

#include "velmora/core/time/schedule.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/normalize_settings.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/runtime/notifier.hpp"
#include "velmora/engine/start/daily_work.hpp"

namespace velmora::engine {

namespace {

constexpr std::int64_t kDay = 86'400;

// Rounds towards minus infinity where C++ division rounds towards zero: -1 / 86400 gives 0 with
// remainder -1, so q drops to -1, the day before the epoch.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0))
        --q;
    return q;
}

void log_tick_failure(const ApiError& error) {
    log_target("velmora_engine")->error("tick: {}", api_error_text(error));
}

}  // namespace

std::optional<std::int64_t> local_to_instant(std::int64_t local) {
    if (auto found = core::instants_of_local(local))
        return found->earliest;
    return std::nullopt;
}

// Finds the latest check time that is not after now by stepping forward from two days back. With a
// check at 08:00 and now Wednesday 10:00, c starts at Tuesday 08:00, moves to Wednesday 08:00, and
// stops because Thursday 08:00 is still ahead.
std::int64_t planned_check_due(const Settings& settings, std::int64_t now_secs) {
    const ClockTime at = check_time(settings);
    const core::TimeOfDay time{static_cast<std::uint32_t>(at.hour * 3600 + at.minute * 60), 0};
    const core::Instant now{std::chrono::seconds{now_secs}};
    auto c =
        core::next_time_of_day(core::local_date_time(now - std::chrono::seconds{172'800}), time);
    for (;;) {
        auto next = core::next_time_of_day(c, time);
        if (next.instant > now)
            break;
        c = next;
    }
    return std::chrono::floor<std::chrono::seconds>(c.instant).time_since_epoch().count();
}

std::int64_t digest_due(std::string_view when, std::int64_t now_secs) {
    const std::int64_t local_now =
        now_secs + core::utc_offset_at(core::Instant{std::chrono::seconds{now_secs}});
    std::int64_t day = floor_div(local_now, kDay);
    // Before 09:00 local time today's digest is not due yet, so the previous day counts. On a
    // Monday at 08:00 with "week", this gives Sunday, and the loop below goes back to the Monday
    // before.
    if (local_now - day * kDay < 9 * 3600) {
        --day;
    }
    if (when == "week") {
        // 1970-01-01 was a Thursday: (day + 3) mod 7 is 0 on Mondays.
        while (((day + 3) % 7 + 7) % 7 != 0)
            --day;
    }
    return local_to_instant(day * kDay + 9 * 3600).value_or(0);
}

void tick(const std::shared_ptr<Engine>& engine_ptr, TaskSet& tasks) {
    Engine& engine = *engine_ptr;
    const Settings settings = settings_snapshot(engine);

    // Battery.
    const bool on_battery = engine.battery && engine.battery->on_battery();
    if (engine.on_battery.exchange(on_battery) != on_battery) {
        wake_workers(engine);
        emit_event(engine, events::progress());
    }

    // The planned daily check.
    const std::int64_t now = engine.clock->now_secs();
    const std::int64_t due = planned_check_due(settings, now);
    const std::int64_t planned_at = db::read_setting_number(*engine.db, "planned_at").value_or(0);
    if (planned_at < due) {
        const std::int64_t fresh = engine.clock->now_secs();
        if (auto written = db::write_setting_number(*engine.db, "planned_at", fresh); !written) {
            log_tick_failure(db_error_to_api(written.error()));
            return;
        }
        // A check runs if none was ever stamped, if it is at most 3600 seconds late, or if
        // catch_up is on. For a check due at 08:00, 09:00:00 still runs and 09:00:01 does not; the
        // stamp is written either way.
        if (planned_at == 0 || fresh - due < 3601 || settings.catch_up) {
            tasks.spawn([engine_ptr] { run_daily_check(*engine_ptr); });
        }
    }

    // The alert digest.
    if (settings.alerts.when != "now") {
        const std::int64_t digest_at = db::read_setting_number(*engine.db, "digest_at").value_or(0);
        if (digest_at < digest_due(settings.alerts.when, now)) {
            if (auto written = db::write_setting_number(*engine.db, "digest_at", now); !written) {
                log_tick_failure(db_error_to_api(written.error()));
                return;
            }
            if (engine.hooks.send_alerts) {
                if (auto sent = engine.hooks.send_alerts(engine, true); !sent) {
                    log_tick_failure(sent.error());
                    return;
                }
            }
        }
    }

    // The daily maintenance (its backup follows `backupDaily`; the rest runs every day).
    const std::int64_t today = db::day_of(now);
    if (db::read_setting_number(*engine.db, "backup_day").value_or(0) != today) {
        auto library = db::load_library(*engine.db);
        if (!library) {
            log_tick_failure(db_error_to_api(library.error()));
            return;
        }
        // An empty library leaves the day unstamped, so maintenance can still start today once a
        // product is added.
        if (library->products.empty()) {
            return;
        }
        if (auto written = db::write_setting_number(*engine.db, "backup_day", today); !written) {
            log_tick_failure(db_error_to_api(written.error()));
            return;
        }
        tasks.spawn([engine_ptr] { run_daily_maintenance(*engine_ptr); });
    }
}

void run_ticker(const std::shared_ptr<Engine>& engine, TaskSet& tasks) {
    const std::stop_token stop = engine->stop.get_token();
    while (!engine->stopping.load() && !stop.stop_requested()) {
        tick(engine, tasks);
        if (!wait_for_stopped(*engine->clock, kTickPause, stop)) {
            break;
        }
    }
}

}  // namespace velmora::engine
