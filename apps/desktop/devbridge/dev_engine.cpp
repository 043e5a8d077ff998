/*
 * Starts an engine, runs one thread that forwards its events, and takes both down in order. boot()
 * stores the engine or the start error under mutex_, and engine_or_error() hands out whichever is
 * there, the engine as a shared pointer, so a caller may hold it past a restart. boot() needs the
 * thread of an earlier boot joined by stop() first, because assigning to a joinable std::thread
 * ends the process.
 */
#include "dev_engine.hpp"

#include <fmt/format.h>

#include "shell/forwarder.hpp"
#include "velmora/core/time/clock.hpp"

namespace velmora::devbridge {

DevEngine::DevEngine(std::filesystem::path data_folder, desktop::BootOptions options,
                     EventLog& events)
    : data_folder_(std::move(data_folder)), options_(std::move(options)), events_(events) {}

DevEngine::~DevEngine() {
    stop();
}

void DevEngine::boot() {
    auto booted = desktop::boot_engine(data_folder_, options_);
    std::lock_guard lock(mutex_);
    if (!booted) {
        fmt::print(stderr, "devbridge: engine: {}: {}\n", booted.error().code,
                   booted.error().message);
        broken_ = booted.error();
        return;
    }
    broken_.reset();
    engine_ = *booted;
    std::shared_ptr<desktop::EventFeed> feed = engine_->subscribe();
    forwarder_ = std::thread([this, feed] {
        desktop::ForwarderSinks sinks{
            [this](const nlohmann::json& e) { events_.push(e); },
            [this](const std::string& title, const std::string& body) {
                std::lock_guard lock(mutex_);
                notifications_.push_back({{"title", title}, {"body", body}});
            },
            [this](nlohmann::json page) {
                pending_.store(std::move(page), std::chrono::steady_clock::now());
            },
            [] { return false; },
            [] {},
        };
        desktop::forward_events(*feed, sinks, core::system_clock());
    });
}

void DevEngine::stop() {
    std::shared_ptr<desktop::EngineLink> engine;
    std::thread forwarder;
    {
        // Both members are moved out under the lock but stopped and joined without it: the
        // forwarder's notification sink locks mutex_ too, so a join that held it could wait
        // forever. A second stop() finds both empty and does nothing.
        std::lock_guard lock(mutex_);
        engine = std::move(engine_);
        forwarder = std::move(forwarder_);
    }
    if (engine)
        engine->stop();
    if (forwarder.joinable())
        forwarder.join();
    // The engine's tasks end when the last holder lets go (a call still running keeps it).
}

void DevEngine::restart() {
    stop();
    ++restarts_;
    boot();
}

std::expected<std::shared_ptr<desktop::EngineLink>, desktop::CommandError>
DevEngine::engine_or_error() const {
    std::lock_guard lock(mutex_);
    if (engine_)
        return engine_;
    if (broken_)
        return std::unexpected(*broken_);
    // Neither set means not booted yet, or stopped. The error of a failed boot stays until a later
    // boot succeeds.
    return std::unexpected(desktop::engine_not_ready_error());
}

nlohmann::json DevEngine::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

}  // namespace velmora::devbridge
