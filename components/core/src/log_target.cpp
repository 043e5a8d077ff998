/*
 * Hands out named loggers that all write through one shared sink, which starts with standard
 * error. `log_target` creates a logger on first use and returns the same one for that name
 * afterwards, so a sink added to `log_sinks()` reaches existing and future loggers alike.
 */
#include "velmora/core/log_target.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <map>
#include <mutex>
#include <string>

namespace velmora::core {

namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = [] {
        auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
        auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        err->set_formatter(log_line_format());
        dist->add_sink(err);
        return dist;
    }();
    // The transparent comparison lets a `string_view` be looked up without building a string.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
    static Registry* r = new Registry();  // lives to the end of the process
    return *r;
}

}  // namespace

std::shared_ptr<spdlog::logger> log_target(std::string_view name) {
    Registry& r = registry();
    // Held across lookup and insertion, so two threads cannot create separate loggers for one
    // name.
    std::lock_guard lock(r.mutex);
    if (auto it = r.loggers.find(name); it != r.loggers.end()) {
        return it->second;
    }
    auto logger = std::make_shared<spdlog::logger>(std::string(name), r.sinks);
    logger->set_level(spdlog::level::info);
    r.loggers.emplace(std::string(name), logger);
    return logger;
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> log_sinks() {
    return registry().sinks;
}

std::unique_ptr<spdlog::formatter> log_line_format() {
    return std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %l %n: %v",
                                                       spdlog::pattern_time_type::utc);
}

}  // namespace velmora::core
