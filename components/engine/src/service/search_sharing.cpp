/*
 * Stores the result of a device search, derives rank alerts from it and, if the settings allow,
 * queues it for sharing. Storing comes first because the alerts work on the changes it returns.
 * Sharing goes through the outbox in the database, so no request to the service is made here.
 * Results given as package names have their own entry point, which only shares.
 */
#include "velmora/engine/service/search_sharing.hpp"

#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/service/pool_payload.hpp"
#include "velmora/engine/service/service_log.hpp"

namespace velmora::engine {

namespace {

// A failure to queue is logged and goes no further, so sharing cannot make a search fail. The kind
// doubles as the prefix of the idempotency key.
void queue_shared(Engine& engine, std::string_view kind, const nlohmann::json& payload) {
    if (auto queued = db::queue_outbox(*engine.db, kind, payload, pool_idem(kind, payload));
        !queued) {
        server_log().warn("outbox: {}", db::db_error_text(queued.error()));
    }
}

}  // namespace

db::DbResult<void> record_search_results(Engine& engine, std::int64_t query_id,
                                         std::string_view search_text, std::string_view country,
                                         core::Platform platform, std::vector<core::AppInfo> apps,
                                         std::optional<std::int64_t> job_id) {
    // Read once, so that the stored answer and the shared payload carry the same time.
    const std::int64_t now = engine.clock->now_secs();
    db::SearchAnswer answer;
    // From here on the list lives in answer.apps, which is also what gets shared; the parameter
    // has been moved from.
    answer.apps = std::move(apps);
    answer.source = "device";
    answer.at = now;
    auto changes = db::store_search_answer(*engine.db, query_id, answer, job_id);
    if (!changes) {
        return std::unexpected(changes.error());
    }
    // An error here returns before the sharing and the event, although the answer has already been
    // passed to the database.
    if (auto detected = detect_rank_alerts(engine, query_id, search_text, country, *changes);
        !detected) {
        return detected;
    }
    share_search_results(engine, search_text, country, platform, now, answer.apps);
    emit_event(engine, events::keyword(query_id));
    return {};
}

void share_search_results(Engine& engine, std::string_view search_text, std::string_view country,
                          core::Platform platform, std::int64_t at,
                          const std::vector<core::AppInfo>& apps) {
    // The setting is read on each call, so a change applies from the next search on.
    if (!settings_snapshot(engine).shared_results) {
        return;
    }
    queue_shared(engine, "pool", pool_result(search_text, country, platform, at, apps));
}

void share_play_results(Engine& engine, std::string_view search_text, std::string_view country,
                        std::int64_t at, const std::vector<std::string>& packages) {
    if (!settings_snapshot(engine).shared_results) {
        return;
    }
    queue_shared(engine, "playpool", play_pool_result(search_text, country, at, packages));
}

}  // namespace velmora::engine
