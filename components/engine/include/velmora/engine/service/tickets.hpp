#pragma once

#include <nlohmann/json.hpp>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// Refreshes the support tickets: GET /v1/tickets, the answer stored whole under "tickets" and
// the "tickets" event sent. A failure leaves the stored list and sends nothing. Answers the list.
ApiResult<nlohmann::json> fetch_tickets(Engine& engine);

}  // namespace velmora::engine
