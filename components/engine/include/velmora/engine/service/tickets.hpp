#pragma once

#include <nlohmann/json_fwd.hpp>
#include <stop_token>
#include <string>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// Refreshes the support tickets: GET /v1/tickets, the answer stored whole under "tickets" and
// the "tickets" event sent. A failure leaves the stored list and sends nothing. Answers the list.
ApiResult<nlohmann::json> fetch_tickets(Engine& engine, std::stop_token stop = {});

// A message to support (a new ticket at "/v1/tickets", a reply, a close): queued in the outbox
// as a "ticket" item {body, path} keyed "ticket-" and 24 random characters, then an outbox pass
// at once. Answers whether that pass ended without error (false: the message waits for a later
// pass); the service's refusal of this very message is answered as that refusal, so it is never
// reported as sent. A storage failure while queueing is answered as such. A stop ends the pass
// at its current wait; the message then stays queued.
ApiResult<bool> send_ticket_message(Engine& engine, std::string path, nlohmann::json body,
                                    std::stop_token stop = {});

}  // namespace velmora::engine
