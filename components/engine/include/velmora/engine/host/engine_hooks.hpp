#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "velmora/engine/host/api_error.hpp"
#include "velmora/stores/limit/job_source.hpp"

namespace velmora::engine {

class Engine;

// The work of other parts of the engine that the host starts and calls. Set once, before the
// engine is started; a missing hook does nothing (planning and alert sending then succeed
// without doing anything).
struct EngineHooks {
    // The body of one source worker; runs until `stop` fires or the stopping flag is set.
    std::function<void(const std::shared_ptr<Engine>&, stores::JobSource, std::stop_token)>
        run_source_worker;
    // The body of the online-service sync task.
    std::function<void(const std::shared_ptr<Engine>&, std::stop_token)> run_service_sync;
    // Plans the due checks (of one product, or all) into the queue as a run.
    std::function<ApiResult<void>(Engine&, bool manual, std::optional<std::int64_t> product)>
        plan_run;
    // Sends the unsent alert events (the digest flag set for the digest).
    std::function<ApiResult<void>(Engine&, bool digest)> send_alerts;
    // Fetches the answers that other users shared for today's searches.
    std::function<void(Engine&)> lookup_shared_ranks;
};

}  // namespace velmora::engine
