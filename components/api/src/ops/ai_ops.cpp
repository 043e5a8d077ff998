// The AI connection's operations: what the UI shows to connect a client, the set-up of a
// client's settings file, a new access token, and the record of what a client did.
#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "velmora/api/ops/ai_seen.hpp"
#include "velmora/api/records/records.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/ai_client_setup.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/secrets.hpp"
#include "velmora/engine/host/setting_writer.hpp"
#include "velmora/engine/platform/system_info.hpp"
#include "velmora/engine/start/engine_secrets.hpp"

namespace velmora::api {

using engine::ApiResult;
using nlohmann::json;

namespace {

constexpr std::string_view kSeenKey = "ai_seen";

json activity_json(const engine::AiActivity& activity) {
    return json{{"client", activity.client}, {"text", activity.text}, {"at", activity.at}};
}

ApiResult<json> ai_status(Call& call) {
    auto& engine = *call.engine;
    std::optional<std::string> address;
    {
        std::lock_guard lock(engine.mcp_address_mutex);
        address = engine.mcp_address;
    }
    std::string token;
    {
        std::shared_lock lock(engine.ai_token_mutex);
        token = engine.ai_token;
    }
    std::string program;
    if (auto path = engine::executable_path())
        program = path->string();
    std::optional<engine::AiActivity> last;
    {
        std::lock_guard lock(engine.ai_activity_mutex);
        last = engine.ai_activity;
    }
    if (!last)
        last = load_ai_seen(engine);
    // Where the token is kept: the window says plainly when no keyring keeps it (the AI
    // clients then need setting up again after a restart).
    return json{{"address", optional_json(address)},
                {"token", token},
                {"program", program},
                {"last", last ? activity_json(*last) : json(nullptr)},
                {"keyring", engine::secrets_keeping_text(engine::secrets_keeping(engine))}};
}

ApiResult<json> ai_setup(Call& call) {
    auto client = call.args.text("client");
    if (!client)
        return std::unexpected(client.error());
    return engine::setup_ai_client(*client);
}

ApiResult<json> ai_new_token(Call& call) {
    auto& engine = *call.engine;
    auto token = engine::random_token();
    auto written = engine.secrets->write_secret(engine::secret_entry::ai_token, token);
    if (!written)
        return std::unexpected(engine::make_api_error(engine::api_code::internal, written.error()));
    {
        std::unique_lock lock(engine.ai_token_mutex);
        engine.ai_token = std::move(token);
    }
    return nullptr;
}

}  // namespace

std::optional<engine::AiActivity> load_ai_seen(engine::Engine& engine) {
    auto stored = db::read_setting_json(*engine.db, kSeenKey);
    if (!stored || !stored->is_array() || stored->size() != 3)
        return std::nullopt;
    const auto& value = *stored;
    if (!value[0].is_string() || !value[1].is_string() || !value[2].is_number_integer())
        return std::nullopt;
    return engine::AiActivity{value[0].get<std::string>(), value[1].get<std::string>(),
                              value[2].get<std::int64_t>()};
}

void note_ai_seen(engine::Engine& engine, std::string_view client, std::string_view text) {
    const std::int64_t at = engine.clock->now_secs();
    engine::AiActivity activity{std::string(client), std::string(text), at};
    // A text that is not UTF-8 is stored with replacement characters rather than dropped.
    auto value = json::array({activity.client, activity.text, at})
                     .dump(-1, ' ', false, json::error_handler_t::replace);
    // Shown at once from the engine's copy; stored off the caller's thread, so a tool never
    // waits for the database's writer (a long import or undo holds it). Only the newest of a
    // burst is stored, and what waits is stored before the engine stops; a failed store loses
    // only the stored copy.
    {
        std::lock_guard lock(engine.ai_activity_mutex);
        engine.ai_activity = std::move(activity);
    }
    engine::store_setting_later(engine, kSeenKey, std::move(value));
    engine::emit_event(engine, engine::events::ai());
}

void add_ai_operations(OperationTable& table) {
    table.emplace("ai", ai_status);
    table.emplace("ai.setup", ai_setup);
    table.emplace("ai.newToken", ai_new_token);
}

}  // namespace velmora::api
