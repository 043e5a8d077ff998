/*
 * Hands the service code one shared logger, looked up on first use and then kept.
 */
#include "velmora/engine/service/service_log.hpp"

#include "velmora/engine/platform/logging.hpp"

namespace velmora::engine {

spdlog::logger& server_log() {
    static const auto logger = log_target("velmora_engine::server");
    return *logger;
}

}  // namespace velmora::engine
