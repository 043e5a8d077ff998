// The support ticket and crash report operations. Tickets live at the online service: the last
// list fetched is kept under "tickets" and answered at once, and every new message goes through
// the outbox, so one written offline goes out later by itself. A crash report waits in
// "crash.json" until the user sends or drops it.
#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "dispatch/operation_table.hpp"
#include "ops/remote_id.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/crash_report.hpp"
#include "velmora/engine/service/service_call.hpp"
#include "velmora/engine/service/tickets.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

constexpr std::string_view kTicketsKey = "tickets";
constexpr std::string_view kCrashFile = "crash.json";

ApiResult<json> send_message(engine::Engine& engine, std::string path, json body,
                             const std::stop_token& stop) {
    auto sent = engine::send_ticket_message(engine, std::move(path), std::move(body), stop);
    if (!sent)
        return std::unexpected(sent.error());
    auto stored = db::read_setting_json(*engine.db, kTicketsKey);
    return json{{"sent", *sent}, {"tickets", stored ? std::move(*stored) : json(nullptr)}};
}

ApiResult<json> tickets(Call& call) {
    auto fresh = call.args.optional_boolean("fresh");
    if (!fresh)
        return std::unexpected(fresh.error());
    // A failed refresh leaves the stored list, which is answered.
    if (fresh->value_or(false))
        (void)engine::fetch_tickets(*call.engine, call.stop);
    auto stored = db::read_setting_json(*call.engine->db, kTicketsKey);
    return stored ? std::move(*stored) : json{{"tickets", json::array()}};
}

ApiResult<json> tickets_read(Call& call) {
    // Neither step's failure is answered: the marks and the list catch up with the next sync.
    (void)engine::call_service(*call.engine, "POST", "/v1/tickets/read", json::object(),
                               std::nullopt, call.stop);
    (void)engine::fetch_tickets(*call.engine, call.stop);
    return nullptr;
}

ApiResult<json> ticket_new(Call& call) {
    return send_message(*call.engine, "/v1/tickets", arguments_body(call.args.all()), call.stop);
}

ApiResult<json> ticket_reply(Call& call) {
    auto id = remote_id_argument(call.args);
    if (!id)
        return std::unexpected(id.error());
    auto message = call.args.text("message");
    if (!message)
        return std::unexpected(message.error());
    return send_message(*call.engine, fmt::format("/v1/tickets/{}/messages", *id),
                        json{{"message", std::move(*message)}}, call.stop);
}

ApiResult<json> ticket_close(Call& call) {
    auto id = remote_id_argument(call.args);
    if (!id)
        return std::unexpected(id.error());
    return send_message(*call.engine, fmt::format("/v1/tickets/{}/close", *id), json::object(),
                        call.stop);
}

ApiResult<json> crash(Call& call) {
    return engine::read_crash_report(*call.engine);
}

ApiResult<json> crash_note(Call& call) {
    auto message = call.args.text("message");
    if (!message)
        return std::unexpected(message.error());
    auto stack = call.args.text("stack");
    if (!stack)
        return std::unexpected(stack.error());
    engine::write_crash_report(call.engine->data_dir, *message, *stack);
    return nullptr;
}

ApiResult<json> crash_answer(Call& call) {
    auto send = call.args.boolean("send");
    if (!send)
        return std::unexpected(send.error());
    auto& engine = *call.engine;
    json report = engine::read_crash_report(engine);
    if (*send && !report.is_null()) {
        // A report that did not go out stays, so that it can be sent again.
        auto sent = engine::call_service(engine, "POST", "/v1/crash-reports", std::move(report),
                                         std::nullopt, call.stop);
        if (!sent)
            return std::unexpected(sent.error());
    }
    std::error_code ignored;
    std::filesystem::remove(engine.data_dir / kCrashFile, ignored);
    return nullptr;
}

}  // namespace

void add_ticket_operations(OperationTable& table) {
    table.emplace("tickets", tickets);
    table.emplace("tickets.read", tickets_read);
    table.emplace("ticket.new", ticket_new);
    table.emplace("ticket.reply", ticket_reply);
    table.emplace("ticket.close", ticket_close);
    table.emplace("crash", crash);
    table.emplace("crash.note", crash_note);
    table.emplace("crash.answer", crash_answer);
}

}  // namespace velmora::api
