#pragma once

namespace velmora::engine {

class Engine;

// Hands the engine host the online-service client's background work: the sync task and the
// daily lookup of shared ranks. Called once, before the engine is started.
void install_service_hooks(Engine& engine);

}  // namespace velmora::engine
