#include "velmora/engine/service/search_sharing.hpp"

#include "velmora/db/foundation/outbox.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/pool_payload.hpp"
#include "velmora/engine/service/service_log.hpp"

namespace velmora::engine {

namespace {

void queue_shared(Engine& engine, std::string_view kind, const nlohmann::json& payload) {
    if (auto queued = db::queue_outbox(*engine.db, kind, payload, pool_idem(kind, payload));
        !queued) {
        server_log().warn("outbox: {}", db::db_error_text(queued.error()));
    }
}

}  // namespace

void share_search_results(Engine& engine, std::string_view search_text, std::string_view country,
                          core::Platform platform, std::int64_t at,
                          const std::vector<core::AppInfo>& apps) {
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
