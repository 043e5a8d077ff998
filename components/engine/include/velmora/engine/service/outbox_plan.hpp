#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/outbox.hpp"

namespace velmora::engine {

// The decisions of one outbox delivery step, apart from storage and the network.

// Waits after 0, 1, 2, 3 and 4 or more failed sends, in seconds.
inline constexpr std::array<std::int64_t, 5> kOutboxBackoff{5, 30, 120, 600, 3600};
// Shared search answers older than this are dropped unsent.
inline constexpr std::int64_t kPoolMaxAge = 86'400;

// "CONFLICT", "NOT_FOUND", "FORBIDDEN", "VALIDATION_FAILED": the service has seen the message
// and refused it for good.
bool is_refusal_code(std::string_view code);

// The wait after a batch whose highest attempt count is `attempts` (below 0 counts as 0).
std::int64_t backoff_delay(std::int64_t attempts);

// The next attempt of a failed batch: now + d + ⌊d·u/2⌋ for u in [0, 1), or the service's
// `retry_at` when that is later.
std::int64_t next_attempt_at(std::int64_t now, std::int64_t attempts, double u,
                             std::optional<std::int64_t> retry_at);

// A uniform number in [0, 1) from 53 random bits of the system's generator.
double backoff_fraction();

// What one step of a delivery pass does with the due items it read.
struct OutboxBatch {
    std::string kind;                 // the kind of the oldest due item
    std::vector<std::int64_t> stale;  // "pool"/"playpool" items older than a day: dropped
    std::vector<std::size_t> items;   // indices into the due list of the items sent together
};

// The group is every due item of the oldest item's kind; "pool" and "playpool" send all of the
// group that is not stale in one batch, every other kind its first item alone. `due` must not
// be empty.
OutboxBatch plan_outbox_batch(const std::vector<db::OutboxItem>& due, std::int64_t now);

// The remote alert channels as stored under "channels": the list itself, or an object holding
// the list under "channels" (the service's own answer form); anything else is no channel.
const nlohmann::json& channel_list(const nlohmann::json& stored);

// The ids (texts, in list order) of the confirmed channels whose `kind` equals `channel`.
std::vector<std::string> alert_channel_ids(const nlohmann::json& stored,
                                           const nlohmann::json& channel);

// One request of a batch.
struct OutboxRequest {
    std::string path;
    nlohmann::json body;
    std::string idem;
};

// The request for a batch of "pool", "playpool" or "ticket" items, or for one "alerts" item
// given the stored channel list; none when the items have nowhere to go (an alert without a
// confirmed channel of its kind, an unknown kind): they count as sent.
std::optional<OutboxRequest> outbox_request(const std::vector<const db::OutboxItem*>& batch,
                                            const nlohmann::json& channels);

}  // namespace velmora::engine
