#include "velmora/engine/service/tickets.hpp"

#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/service_call.hpp"

namespace velmora::engine {

ApiResult<nlohmann::json> fetch_tickets(Engine& engine) {
    auto answer = call_service(engine, "GET", "/v1/tickets");
    if (!answer) {
        return std::unexpected(answer.error());
    }
    if (auto saved = db::save_setting_value(*engine.db, "tickets", *answer); !saved) {
        return std::unexpected(db_error_to_api(saved.error()));
    }
    engine.events.send(events::tickets());
    return std::move(*answer);
}

}  // namespace velmora::engine
