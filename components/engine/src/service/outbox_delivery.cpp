/*
 * Empties the outbox in one pass: it reads the due items, plans a batch of one kind, sends it and
 * removes it, then reads again. The pass ends when nothing is due, on a stop, or at the first
 * error that isn't a refusal. Refused items are noted in the OutboxPass and removed, so they don't
 * hold up the rest.
 */
#include "velmora/engine/service/outbox_delivery.hpp"

#include "velmora/db/foundation/json_text.hpp"
#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/outbox_plan.hpp"
#include "velmora/engine/service/service_answer.hpp"
#include "velmora/engine/service/service_call.hpp"
#include "velmora/engine/service/service_log.hpp"
#include "velmora/engine/service/tickets.hpp"

namespace velmora::engine {

using nlohmann::json;

// Returns the first refusal with this key, or null. The pointer leads into `refused`, so it is
// valid only while that list stays unchanged.
const ApiError* OutboxPass::refusal_of(const std::string& idem) const {
    for (const auto& refusal : refused) {
        if (refusal.idem == idem) {
            return &refusal.error;
        }
    }
    return nullptr;
}

namespace {

// The remote channel list for alert items. A list never stored is fetched once and stored (an
// alert is never dropped just because the list is unknown); a failed fetch or storage error
// keeps the alert for the next pass. Stored text that does not read counts as no channel.
ApiResult<json> alert_channels(Engine& engine, const std::stop_token& stop) {
    auto text = TRY(from_db(db::read_setting_text(*engine.db, "channels")));
    if (text) {
        auto parsed = db::parse_json(*text);
        return parsed ? std::move(*parsed) : json::array();
    }
    auto fetched =
        call_service(engine, "GET", "/v1/alerts/channels", std::nullopt, std::nullopt, stop);
    if (!fetched) {
        return std::unexpected(fetched.error());
    }
    TRY(from_db(db::save_setting_value(*engine.db, "channels", *fetched)));
    return std::move(*fetched);
}

}  // namespace

OutboxPass deliver_outbox(Engine& engine, std::stop_token stop) {
    OutboxPass pass;
    db::Db& db = *engine.db;
    std::optional<json> channels;  // read once per pass, when an alert comes up
    for (;;) {
        // A stop is reported as an error, so the caller can tell a cut pass from one that ran out
        // of due items.
        if (stop.stop_requested()) {
            pass.error = service_unreachable("stopped");
            return pass;
        }
        auto due = db::due_outbox(db);
        if (!due) {
            pass.error = db_error_to_api(due.error());
            return pass;
        }
        if (due->empty()) {
            return pass;
        }
        const std::int64_t now = engine.clock->now_secs();
        const OutboxBatch plan = plan_outbox_batch(*due, now);
        // Stale items are removed before the check for an empty plan. If a batch is stale
        // throughout, `continue` would otherwise read the same items again without end.
        if (!plan.stale.empty()) {
            if (auto removed = db::remove_outbox(db, plan.stale); !removed) {
                pass.error = db_error_to_api(removed.error());
                return pass;
            }
        }
        if (plan.items.empty()) {
            continue;
        }
        std::vector<const db::OutboxItem*> batch;
        std::vector<std::int64_t> ids;
        std::int64_t attempts = 0;
        for (const auto index : plan.items) {
            batch.push_back(&(*due)[index]);
            ids.push_back((*due)[index].id);
            // The batch shares one retry time, so its most tried item decides the delay: attempts
            // of 0, 3 and 1 count as 3.
            attempts = std::max(attempts, (*due)[index].attempts);
        }

        if (plan.kind == "alerts" && !channels) {
            auto list = alert_channels(engine, stop);
            if (!list) {
                pass.error = list.error();
                return pass;
            }
            channels = std::move(*list);
        }
        const auto request = outbox_request(batch, channels ? *channels : json());
        // Starts as a success, so a batch with no request to make, such as an alert without a
        // confirmed channel, skips the call and is removed below.
        ApiResult<json> sent = json();
        if (request) {
            sent = call_service(engine, "POST", request->path, request->body, request->idem, stop);
        }
        // When a stop cut the call short, the items stay as they are, without a new retry time.
        if (!sent && stop.stop_requested()) {
            pass.error = sent.error();
            return pass;
        }
        // The whole batch is put off and the pass ends, leaving later items for another pass. If
        // saving the retry time fails, that error is reported in place of the send error.
        if (!sent && !is_refusal_code(sent.error().code)) {
            const std::int64_t next = next_attempt_at(engine.clock->now_secs(), attempts,
                                                      backoff_fraction(), sent.error().retry_at);
            if (auto retried = db::retry_outbox(db, ids, next); !retried) {
                pass.error = db_error_to_api(retried.error());
            } else {
                pass.error = sent.error();
            }
            return pass;
        }
        if (!sent) {
            server_log().warn("{} refused: {}", plan.kind, api_error_text(sent.error()));
            for (const auto* item : batch) {
                pass.refused.push_back({item->kind, item->idem, sent.error()});
            }
        }
        // Reached by delivered, refused and unsendable batches alike.
        if (auto removed = db::remove_outbox(db, ids); !removed) {
            pass.error = db_error_to_api(removed.error());
            return pass;
        }
        // `request` is tested too, because `sent` also counts as a success when nothing was
        // posted.
        if (sent && request && plan.kind == "ticket") {
            (void)fetch_tickets(engine,
                                stop);  // the sync loop fetches them again later if this fails
        }
    }
}

}  // namespace velmora::engine
