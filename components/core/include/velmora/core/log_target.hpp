#pragma once

#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

#include <memory>
#include <string_view>

namespace velmora::core {

// The logger of one log target ("velmora_engine", "velmora_engine::runner", ...), at level
// info: made on first use, writing to the shared sinks below. Every layer logs through a named
// target, never through spdlog's default logger.
std::shared_ptr<spdlog::logger> log_target(std::string_view name);

// The sinks every target writes to: standard error until the app points them elsewhere.
std::shared_ptr<spdlog::sinks::dist_sink_mt> log_sinks();

// The form of a log line: UTC time, level, target and message.
std::unique_ptr<spdlog::formatter> log_line_format();

}  // namespace velmora::core
