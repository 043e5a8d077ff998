#include "velmora/engine/service/service_log.hpp"

#include <mutex>

namespace velmora::engine {

spdlog::logger& server_log() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (auto logger = spdlog::get("velmora_engine::server")) {
        return *logger;
    }
    const auto& sinks = spdlog::default_logger()->sinks();
    auto logger =
        std::make_shared<spdlog::logger>("velmora_engine::server", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::info);
    spdlog::register_logger(logger);
    return *logger;
}

}  // namespace velmora::engine
