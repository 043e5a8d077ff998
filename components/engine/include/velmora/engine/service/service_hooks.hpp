#pragma once

namespace velmora::engine {

class Engine;

// Hands the engine host the online-service client's background work (the sync task and the
// daily lookup of shared ranks) and points the check jobs' service calls
// (`check_service_calls()`) at this client: fresh App Store answers go through
// `record_search_results`, Google Play answers are offered with `share_play_results`, and pool
// requests are signed by `call_service`. Called once, before the engine is started.
void install_service_hooks(Engine& engine);

}  // namespace velmora::engine
