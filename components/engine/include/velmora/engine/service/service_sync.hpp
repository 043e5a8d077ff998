#pragma once

#include <memory>
#include <stop_token>

namespace velmora::engine {

class Engine;

// One pass of the online-service sync: the due steps (configuration, popularity, tickets; each
// failure logged and due again 900 s later), then the outbox.
void run_service_sync_pass(Engine& engine, std::stop_token stop = {});

// The engine's online-service task: a pass at once, then one after every 60 s or wake-up, until
// the engine stops.
void run_service_sync(const std::shared_ptr<Engine>& engine, std::stop_token stop);

}  // namespace velmora::engine
