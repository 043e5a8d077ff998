#pragma once

#include <spdlog/spdlog.h>

namespace velmora::engine {

// The log of the online-service client (target "velmora_engine::server"): it writes to the
// sinks of the process's default log.
spdlog::logger& server_log();

}  // namespace velmora::engine
