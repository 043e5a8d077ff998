#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// What the check jobs ask of the online-service client: storing a device search answer (with
// its rank alerts, the shared-pool offer and the keyword event), offering a Google Play list to
// the pool, and one signed request. The defaults work without the service: the answer is stored
// with its alerts and announced, nothing is offered, and a request fails as unreachable.
struct CheckServiceCalls {
    std::function<db::DbResult<void>(Engine&, std::int64_t query_id, std::string_view keyword,
                                     std::string_view country, core::Platform platform,
                                     std::vector<core::AppInfo> apps,
                                     std::optional<std::int64_t> job_id)>
        record_search_results;
    std::function<void(Engine&, std::string_view keyword, std::string_view country, std::int64_t at,
                       const std::vector<std::string>& packages)>
        share_play_results;
    std::function<ApiResult<std::optional<nlohmann::json>>(
        Engine&, std::string_view method, std::string_view path, const nlohmann::json& body)>
        call_service;
};

// The calls in force for this process (set once at start-up, before the workers run).
CheckServiceCalls& check_service_calls();

// The default `record_search_results`: stores the device answer, finishing the job, runs the
// rank alerts and broadcasts the keyword event.
db::DbResult<void> record_search_results_locally(Engine& engine, std::int64_t query_id,
                                                 std::string_view keyword, std::string_view country,
                                                 core::Platform platform,
                                                 std::vector<core::AppInfo> apps,
                                                 std::optional<std::int64_t> job_id);

}  // namespace velmora::engine
