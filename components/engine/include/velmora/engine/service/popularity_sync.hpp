#pragma once

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// The sync loop's popularity step: asks GET /v1/popularity/{country} for every country of the
// library and the settings, in ascending order; a NOT_FOUND country is stored as not covered, a
// week equal to the stored one is skipped, every other answer is stored; the "popularity" event
// follows a run that reached its end. The first other failure ends the step.
ApiResult<void> run_popularity_step(Engine& engine);

}  // namespace velmora::engine
