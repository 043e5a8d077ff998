// The alert and channel operations: a sample alert on this computer, and the remote alert
// channels (e-mail addresses, Telegram chats) that the online service keeps for this device.
// The channel operations wait for the service; only `channels` keeps anything (the list).
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/op_support.hpp"
#include "ops/remote_id.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/checks/alert_text.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/service/service_call.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

constexpr std::string_view kChannelsKey = "channels";
constexpr std::string_view kChannelsPath = "/v1/alerts/channels";

ApiResult<json> alerts_sample(Call& call) {
    const auto text = engine::alert_text(engine::sample_alert_event());
    // The alert sender's event type, without a product: nothing is opened on a click.
    engine::emit_event(*call.engine,
                       json{{"type", "notify"}, {"title", text.title}, {"body", text.body}});
    return nullptr;
}

ApiResult<json> channels(Call& call) {
    auto& engine = *call.engine;
    // Without an answer the stored list (or none) is answered as it is.
    if (auto fresh = engine::call_service(engine, "GET", kChannelsPath, std::nullopt, std::nullopt,
                                          call.stop)) {
        TRY(from_db(db::save_setting_value(*engine.db, kChannelsKey, *fresh)));
    }
    auto stored = db::read_setting_json(*engine.db, kChannelsKey);
    return stored ? std::move(*stored) : json::array();
}

ApiResult<json> channel_add(Call& call) {
    return engine::call_service(*call.engine, "POST", kChannelsPath,
                                arguments_body(call.args.all()), std::nullopt, call.stop);
}

ApiResult<json> channel_confirm(Call& call) {
    auto id = remote_id_argument(call.args);
    if (!id)
        return std::unexpected(id.error());
    auto code = call.args.text("code");
    if (!code)
        return std::unexpected(code.error());
    return engine::call_service(*call.engine, "POST",
                                fmt::format("{}/{}/confirm", kChannelsPath, *id),
                                json{{"code", *code}}, std::nullopt, call.stop);
}

ApiResult<json> channel_remove(Call& call) {
    auto id = remote_id_argument(call.args);
    if (!id)
        return std::unexpected(id.error());
    auto removed =
        engine::call_service(*call.engine, "DELETE", fmt::format("{}/{}", kChannelsPath, *id),
                             std::nullopt, std::nullopt, call.stop);
    if (!removed)
        return std::unexpected(removed.error());
    return nullptr;
}

ApiResult<json> channel_test(Call& call) {
    // The id goes into the body only, so it is not checked.
    auto id = call.args.text("id");
    if (!id)
        return std::unexpected(id.error());
    json body{{"channels", json::array({*id})},
              {"kind", "test"},
              {"events", json::array({engine::sample_alert_event()})}};
    auto sent = engine::call_service(*call.engine, "POST", "/v1/alerts/send", std::move(body),
                                     std::nullopt, call.stop);
    if (!sent)
        return std::unexpected(sent.error());
    return nullptr;
}

}  // namespace

void add_alert_operations(OperationTable& table) {
    table.emplace("alerts.sample", alerts_sample);
    table.emplace("channels", channels);
    table.emplace("channel.add", channel_add);
    table.emplace("channel.confirm", channel_confirm);
    table.emplace("channel.remove", channel_remove);
    table.emplace("channel.test", channel_test);
}

}  // namespace velmora::api
