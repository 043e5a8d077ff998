/*
 * Delivers unsent alerts: email and telegram messages are queued in the outbox, and alerts for the
 * computer are merged into one notify event. A pass reads a limited batch, queues the remote
 * messages, marks the whole batch sent, and only then notifies. When the settings ask for anything
 * but "now", ordinary passes leave the rows unsent for a digest pass. send_alerts runs one pass at
 * a time and wakes the sync after a pass that succeeded.
 */
#include "velmora/engine/checks/send_alerts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "velmora/db/checks/check_writes.hpp"
#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/results/alert_events.hpp"
#include "velmora/engine/checks/alert_text.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::engine {

// Starts from an explicit array so that no events give [] and not null.
nlohmann::json alert_events_json(const std::vector<nlohmann::json>& events) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : events)
        out.push_back(e);
    return out;
}

namespace {

// Overlapping passes (the end of a run and the digest) would read the same unsent rows.
std::mutex& pass_mutex() {
    static std::mutex mutex;
    return mutex;
}

// A row whose channels are unset belongs to no channel.
bool has_channel(const db::UnsentAlertRow& row, std::string_view channel) {
    return row.channels &&
           std::find(row.channels->begin(), row.channels->end(), channel) != row.channels->end();
}

ApiResult<void> one_pass(Engine& engine, bool digest) {
    const auto settings = settings_snapshot(engine);
    auto rows = TRY(from_db(db::unsent_alert_rows(*engine.db, kRowsPerPass)));
    if (rows.empty())
        return {};
    // A digest pass under the "now" setting still sends, with kind "now".
    std::string kind = "now";
    if (settings.alerts.when != "now") {
        if (!digest)
            return {};
        kind = settings.alerts.when;
    }
    for (const auto& row : rows) {
        if (!row.event)
            log_target("velmora_engine")
                ->warn("alerts: event {} does not read; it is passed over", row.id);
    }
    // The highest position in the batch names the outbox keys, so a pass repeated over the same
    // rows builds the same keys.
    const std::int64_t last_id = rows.back().id;
    for (const char* channel : {"email", "telegram"}) {
        std::vector<nlohmann::json> events;
        for (const auto& row : rows) {
            if (row.event && has_channel(row, channel))
                events.push_back(*row.event);
        }
        // Skipping a channel does not hold its alerts back: the rows are still marked sent below.
        if (events.empty() || !settings.remote_alerts)
            continue;
        // Every event goes out: a channel with more than 100 gets several messages.
        for (std::size_t start = 0, part = 1; start < events.size();
             start += kEventsPerMessage, ++part) {
            // With 100 events per message, 250 email events in a batch ending at id 42 go out as
            // 100, 100 and 50, under the keys alerts-email-42, alerts-email-42-2 and
            // alerts-email-42-3.
            const std::size_t end = std::min(events.size(), start + kEventsPerMessage);
            std::vector<nlohmann::json> chunk(events.begin() + static_cast<std::ptrdiff_t>(start),
                                              events.begin() + static_cast<std::ptrdiff_t>(end));
            nlohmann::json payload = {
                {"channel", channel}, {"kind", kind}, {"events", alert_events_json(chunk)}};
            std::string key = fmt::format("alerts-{}-{}", channel, last_id);
            if (part > 1)
                key += fmt::format("-{}", part);
            TRY(from_db(db::queue_outbox(*engine.db, "alerts", payload, key)));
        }
    }
    // Points into rows, which must stay unchanged until the notification is built.
    const db::UnsentAlertRow* first = nullptr;
    std::size_t computer = 0;
    for (const auto& row : rows) {
        if (!row.event || !has_channel(row, "computer"))
            continue;
        if (first == nullptr)
            first = &row;
        ++computer;
    }
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    // Takes in rows that did not read or had no channel, so they do not fill the next batch again.
    for (const auto& row : rows)
        ids.push_back(row.id);
    // A failure here returns before the notification, so the computer shows nothing for rows that
    // are still unsent.
    TRY(from_db(db::mark_alerts_sent(*engine.db, ids)));
    if (first != nullptr) {
        const auto text = alert_text(*first->event);
        std::string body = text.body;
        // Three alerts show the first one's text followed by "And 2 more."
        if (computer > 1)
            body = fmt::format("{}. And {} more.", text.body, computer - 1);
        emit_event(engine, events::notify(text.title, body, first->product_id));
    }
    return {};
}

}  // namespace

ApiResult<void> send_alerts(Engine& engine, bool digest) {
    std::lock_guard lock(pass_mutex());
    auto result = one_pass(engine, digest);
    if (!result)
        return result;
    engine.sync_wake.notify();
    return {};
}

}  // namespace velmora::engine
