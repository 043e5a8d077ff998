/*
 * Keeps this device in step with the online service. A pass walks the steps that service_steps
 * names, runs those whose stored time says they are due, stores a new time for each and then
 * delivers the outbox. The loop around it repeats passes with a pause until the engine or its stop
 * token ends it.
 */
#include "velmora/engine/service/service_sync.hpp"

#include <nlohmann/json.hpp>

#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/db/results/popularity.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/outbox_delivery.hpp"
#include "velmora/engine/service/popularity_sync.hpp"
#include "velmora/engine/service/service_config.hpp"
#include "velmora/engine/service/service_log.hpp"
#include "velmora/engine/service/sync_steps.hpp"
#include "velmora/engine/service/tickets.hpp"

namespace velmora::engine {

void run_service_sync_pass(Engine& engine, std::stop_token stop) {
    // A failed read counts as "nothing unknown", which gives the popularity step its longer
    // interval of 21,600 s.
    const auto unknown = db::some_popularity_week_unknown(*engine.db);
    for (const ServiceStep& step : service_steps(unknown.value_or(false))) {
        // A step with no readable time counts as last run at 0 and is therefore due at once.
        const std::int64_t last = db::read_setting_number(*engine.db, step.key).value_or(0);
        if (!step_is_due(engine.clock->now_secs(), last, step.interval)) {
            continue;
        }
        ApiResult<void> result;
        if (step.key == "config_at") {
            result = run_config_step(engine);
        } else if (step.key == "popularity_at") {
            result = run_popularity_step(engine);
        } else {
            // The fetched answer is dropped here because fetch_tickets has already saved it; only
            // its error matters.
            auto fetched = fetch_tickets(engine, stop);
            if (!fetched) {
                result = std::unexpected(fetched.error());
            }
        }
        // Read again after the step, so that a slow request does not shorten the wait. After a
        // failure the stored time is set back: with a retry of 900 s and an interval of 1,800 s it
        // is end − 900, which makes the step due 900 s after its end.
        const std::int64_t end = engine.clock->now_secs();
        // A time that cannot be stored leaves the step due: it runs again in the next pass.
        (void)db::write_setting_number(*engine.db, step.key,
                                       step_time_after(end, result.has_value(), step.interval));
        if (!result) {
            server_log().info("{}: {}", step.key, api_error_text(result.error()));
        }
    }
    // Runs in every pass, also when no step was due.
    const OutboxPass pass = deliver_outbox(engine, stop);
    if (pass.error) {
        server_log().info("outbox: {}", api_error_text(*pass.error));
    }
}

void run_service_sync(const std::shared_ptr<Engine>& engine, std::stop_token stop) {
    while (!engine->stopping.load() && !stop.stop_requested()) {
        run_service_sync_pass(*engine, stop);
        engine->sync_wake.wait_for(*engine->clock, std::chrono::seconds(kSyncPause), stop);
    }
}

}  // namespace velmora::engine
