/*
 * Connects the engine's hooks and the check jobs to the online-service functions. The jobs call
 * through a table of functions, so they need no direct dependency on the service code. Nothing is
 * sent while installing; the entries only forward later calls.
 */
#include "velmora/engine/service/service_hooks.hpp"

#include "velmora/engine/checks/service_calls.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/search_sharing.hpp"
#include "velmora/engine/service/service_call.hpp"
#include "velmora/engine/service/service_sync.hpp"
#include "velmora/engine/service/shared_ranks.hpp"

namespace velmora::engine {

void install_service_hooks(Engine& engine) {
    engine.hooks.run_service_sync = run_service_sync;
    engine.hooks.lookup_shared_ranks = lookup_shared_ranks;

    // The check jobs share their answers and ask the pool through the online-service client.
    auto& calls = check_service_calls();
    // apps arrives by value and is moved on, which avoids copying the list a second time.
    calls.record_search_results = [](Engine& e, std::int64_t query_id, std::string_view keyword,
                                     std::string_view country, core::Platform platform,
                                     std::vector<core::AppInfo> apps,
                                     std::optional<std::int64_t> job_id) {
        return record_search_results(e, query_id, keyword, country, platform, std::move(apps),
                                     job_id);
    };
    calls.share_play_results = [](Engine& e, std::string_view keyword, std::string_view country,
                                  std::int64_t at, const std::vector<std::string>& packages) {
        share_play_results(e, keyword, country, at, packages);
    };
    calls.call_service =
        [](Engine& e, std::string_view method, std::string_view path,
           const nlohmann::json& body) -> ApiResult<std::optional<nlohmann::json>> {
        // No idempotency key or stop token is given, so their defaults apply.
        auto answer = call_service(e, method, path, body);
        if (!answer) {
            return std::unexpected(answer.error());
        }
        // A null value becomes an empty optional, so a successful answer without a readable body
        // reaches the job as "no data" and not as an error.
        if (answer->is_null()) {
            return std::optional<nlohmann::json>{};
        }
        return std::optional<nlohmann::json>{std::move(*answer)};
    };
}

}  // namespace velmora::engine
