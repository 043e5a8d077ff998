#include "velmora/engine/service/service_hooks.hpp"

#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/service_sync.hpp"
#include "velmora/engine/service/shared_ranks.hpp"

namespace velmora::engine {

void install_service_hooks(Engine& engine) {
    engine.hooks.run_service_sync = run_service_sync;
    engine.hooks.lookup_shared_ranks = lookup_shared_ranks;
}

}  // namespace velmora::engine
