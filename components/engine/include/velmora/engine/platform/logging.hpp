#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "velmora/core/log_target.hpp"

namespace velmora::engine {

// The logger of one log target ("velmora_engine", "velmora_engine::secrets", ...): made on
// first use with the sinks in force (those of start_logging, or standard error before it).
using core::log_target;

// The log file of a UTC day in `logs_dir`: "velmora.YYYY-MM-DD.log".
std::filesystem::path log_file_for_day(const std::filesystem::path& logs_dir,
                                       std::int64_t unix_secs);

// Starts logging at level info into one file per UTC day in `logs_dir` (created when missing),
// keeping the 7 newest files. Every target made before or after writes there.
void start_logging(const std::filesystem::path& logs_dir);

// The descriptor of today's open log file, or -1 (for the crash hook, which may only write(2)).
int log_file_descriptor();

}  // namespace velmora::engine
