/*
 * Hands out engine state under its locks and puts the steps of shutdown in order.
 */
#include "velmora/engine/host/engine.hpp"

#include <nlohmann/json.hpp>

#include "velmora/engine/host/setting_writer.hpp"

namespace velmora::engine {

Settings settings_snapshot(const Engine& engine) {
    std::shared_lock lock(engine.settings_mutex);
    return engine.settings;
}

std::optional<std::string> take_start_notice(Engine& engine) {
    std::lock_guard lock(engine.start_notice_mutex);
    // The exchange empties the slot, so a notice is handed out once.
    return std::exchange(engine.start_notice, std::nullopt);
}

Engine::Engine() : events(kEventSlots) {}

Engine::~Engine() {
    // Stop is requested before the join so that tasks watching for it can end; waiting settings
    // are stored once the side tasks are done.
    stop_engine(*this);
    side_tasks.join_all();
    store_waiting_settings(*this);
}

void stop_engine(Engine& engine) {
    engine.stopping.exchange(true);
    engine.stop.request_stop();
}

}  // namespace velmora::engine
