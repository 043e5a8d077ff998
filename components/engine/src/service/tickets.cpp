/*
 * Fetches the user's tickets into the settings table and sends ticket messages by way of the
 * outbox.
 */
#include "velmora/engine/service/tickets.hpp"

#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/secrets.hpp"
#include "velmora/engine/service/outbox_delivery.hpp"
#include "velmora/engine/service/service_call.hpp"

namespace velmora::engine {

ApiResult<nlohmann::json> fetch_tickets(Engine& engine, std::stop_token stop) {
    auto answer = call_service(engine, "GET", "/v1/tickets", std::nullopt, std::nullopt, stop);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    // Saved before the event goes out, so that a listener reacting to it reads the new tickets.
    TRY(from_db(db::save_setting_value(*engine.db, "tickets", *answer)));
    engine.events.send(events::tickets());
    return std::move(*answer);
}

// Queues the message first and then delivers the outbox at once, so the message is already stored
// when the network is tried.
ApiResult<bool> send_ticket_message(Engine& engine, std::string path, nlohmann::json body,
                                    std::stop_token stop) {
    const std::string idem = "ticket-" + random_token().substr(0, 24);
    const nlohmann::json payload = {{"body", std::move(body)}, {"path", std::move(path)}};
    TRY(from_db(db::queue_outbox(*engine.db, "ticket", payload, idem)));
    const OutboxPass pass = deliver_outbox(engine, stop);
    // The pass may deliver other entries too; the idem key picks out the refusal that belongs to
    // this message.
    if (const ApiError* refused = pass.refusal_of(idem)) {
        return std::unexpected(*refused);
    }
    return pass.ok();
}

}  // namespace velmora::engine
