/*
 * Makes the decisions of outbox delivery without touching the database or the network: which due
 * items go together, what request they become, and when a failed one is tried again.
 * plan_outbox_batch picks indexes into the due list, outbox_request turns the chosen items into
 * path, body and key, and next_attempt_at sets the retry time from the delay table.
 */
#include "velmora/engine/service/outbox_plan.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace velmora::engine {

using nlohmann::json;

// These codes mean the same request would not be accepted later either, so delivery drops the
// items; other codes lead to a retry.
bool is_refusal_code(std::string_view code) {
    return code == "CONFLICT" || code == "NOT_FOUND" || code == "FORBIDDEN" ||
           code == "VALIDATION_FAILED";
}

std::int64_t backoff_delay(std::int64_t attempts) {
    // Attempts past the end of the table keep using its last delay.
    const auto index = std::clamp<std::int64_t>(attempts, 0, kOutboxBackoff.size() - 1);
    return kOutboxBackoff[static_cast<std::size_t>(index)];
}

std::int64_t next_attempt_at(std::int64_t now, std::int64_t attempts, double u,
                             std::optional<std::int64_t> retry_at) {
    const std::int64_t d = backoff_delay(attempts);
    // Adds less than half the delay, so failed senders don't return in step. With d = 60 and u =
    // 0.5 the jitter is 15 and the next attempt is at now + 75; the clamp limits it to 29.
    const auto jitter = static_cast<std::int64_t>(std::trunc(static_cast<double>(d) * u / 2.0));
    const std::int64_t next = now + d + std::clamp<std::int64_t>(jitter, 0, (d - 1) / 2);
    // A time named by the service can only postpone the attempt; an earlier one is ignored.
    if (retry_at && *retry_at > next) {
        return *retry_at;
    }
    return next;
}

double backoff_fraction() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them into 0 up to but
    // not including 1.
    return static_cast<double>(engine() >> 11) * 0x1.0p-53;
}

OutboxBatch plan_outbox_batch(const std::vector<db::OutboxItem>& due, std::int64_t now) {
    OutboxBatch batch;
    // The list must not be empty; deliver_outbox returns before this when nothing is due.
    batch.kind = due.front().kind;
    const bool pooled = batch.kind == "pool" || batch.kind == "playpool";
    for (std::size_t i = 0; i < due.size(); ++i) {
        const auto& item = due[i];
        if (item.kind != batch.kind) {
            continue;
        }
        if (pooled && now - item.created_at > kPoolMaxAge) {
            batch.stale.push_back(item.id);
            continue;
        }
        // Kinds other than the pooled ones go one item at a time. A due list of pool, ticket, pool
        // gives indexes 0 and 2, while ticket, pool, ticket gives only 0.
        if (!pooled && !batch.items.empty()) {
            break;
        }
        batch.items.push_back(i);
    }
    return batch;
}

const json& channel_list(const json& stored) {
    // Static because a reference is returned. Otherwise the result refers into `stored`, which has
    // to outlive it.
    static const json kEmpty = json::array();
    if (stored.is_array()) {
        return stored;
    }
    if (stored.is_object()) {
        const auto it = stored.find("channels");
        if (it != stored.end() && it->is_array()) {
            return *it;
        }
    }
    return kEmpty;
}

std::vector<std::string> alert_channel_ids(const json& stored, const json& channel) {
    std::vector<std::string> ids;
    for (const auto& entry : channel_list(stored)) {
        if (!entry.is_object()) {
            continue;
        }
        const auto kind = entry.find("kind");
        const json& kind_value = kind == entry.end() ? json() : *kind;
        const auto confirmed = entry.find("confirmed");
        const auto id = entry.find("id");
        // `confirmed` has to be the JSON value true; a string or a number doesn't pass. An entry
        // without a kind compares as null, so it matches only when the alert's channel is null or
        // missing too.
        if (kind_value == channel && confirmed != entry.end() && *confirmed == true &&
            id != entry.end() && id->is_string()) {
            ids.push_back(id->get<std::string>());
        }
    }
    return ids;
}

namespace {

// Missing keys and payloads that aren't objects both read as null, so callers need no check of
// their own.
json field(const json& payload, const char* key) {
    if (!payload.is_object()) {
        return nullptr;
    }
    const auto it = payload.find(key);
    return it == payload.end() ? json() : *it;
}

}  // namespace

std::optional<OutboxRequest> outbox_request(const std::vector<const db::OutboxItem*>& batch,
                                            const json& channels) {
    const db::OutboxItem& first = *batch.front();
    if (first.kind == "pool" || first.kind == "playpool") {
        json results = json::array();
        for (const auto* item : batch) {
            results.push_back(item->payload);
        }
        // One request carries the whole batch under the key of its first item.
        return OutboxRequest{first.kind == "pool" ? "/v1/pool/results" : "/v1/pool/play/results",
                             json{{"results", std::move(results)}}, first.idem};
    }
    if (first.kind == "alerts") {
        const auto ids = alert_channel_ids(channels, field(first.payload, "channel"));
        if (ids.empty()) {
            // With no confirmed channel there is nobody to send to; deliver_outbox then removes
            // the alert without a call.
            return std::nullopt;
        }
        return OutboxRequest{"/v1/alerts/send",
                             json{{"channels", ids},
                                  {"kind", field(first.payload, "kind")},
                                  {"events", field(first.payload, "events")}},
                             first.idem};
    }
    if (first.kind == "ticket") {
        const json path = field(first.payload, "path");
        // Without a text path the ticket goes to the general address, and a missing body is sent
        // as null.
        return OutboxRequest{path.is_string() ? path.get<std::string>() : "/v1/tickets",
                             field(first.payload, "body"), first.idem};
    }
    return std::nullopt;
}

}  // namespace velmora::engine
