#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// A message the service refused for good (and that left the outbox).
struct OutboxRefusal {
    std::string kind;
    std::string idem;
    ApiError error;
};

// What one delivery pass did: the error that ended it (a passing send failure, after its batch
// was rescheduled, or a storage failure), none when no due item is left; and every refusal made
// on the way, so that the caller who queued a message learns that it was refused.
struct OutboxPass {
    std::optional<ApiError> error;
    std::vector<OutboxRefusal> refused;

    bool ok() const { return !error; }
    // The refusal of the item with this idempotency key, if it was refused in this pass.
    const ApiError* refusal_of(const std::string& idem) const;
};

// Delivers the due outbox items until none is left: oldest kind first, "pool" and "playpool"
// batched, alerts and ticket messages one per request; sent and refused items leave the outbox,
// stale shared answers are dropped, a passing failure reschedules its batch with back-off and
// ends the pass. Before the first alert of a pass whose channel list was never stored, the list
// is fetched and stored under "channels". A stop ends the pass at its current wait, leaving the
// unsent items as they were (a stopped send is not counted as an attempt).
OutboxPass deliver_outbox(Engine& engine, std::stop_token stop = {});

}  // namespace velmora::engine
