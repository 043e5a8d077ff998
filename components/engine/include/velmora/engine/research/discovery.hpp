#pragma once

// Keyword discovery: the keywords a product does not track yet in one country, gathered from the
// stored search answers its own and its competitors' App Store apps rank in, the online
// service's shared pool for those apps, the competitors' store names and subtitles, and the
// stored App Store suggestions after its tracked keywords. One row per normalised text, with
// what storage knows of it, the most promising first. Missing or old suggestion lists of the
// tracked keywords are queued for the workers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/keywords/rank_state.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/research/pool_keywords.hpp"

namespace velmora::engine {

class Engine;

// The most apps (the first of the list) asked about in the shared pool.
inline constexpr std::size_t kPoolApps = 6;
// A normalised text longer than this (in characters) is never a candidate.
inline constexpr std::size_t kMaxCandidateChars = 60;
// A tracked keyword's suggestion list at least this old (seconds) is read again.
inline constexpr std::uint64_t kSuggestionFreshSecs = 604'800;
// The most rows an answer carries.
inline constexpr std::size_t kMaxDiscoverRows = 2'000;
// The difficulty a row without one counts as when rows are sorted.
inline constexpr std::int64_t kNoDifficulty = 101;

// Why a keyword was proposed.
namespace reason {
inline constexpr std::string_view yours = "yours";
inline constexpr std::string_view rivals = "rivals";
inline constexpr std::string_view text = "text";
inline constexpr std::string_view store = "store";
}  // namespace reason

struct DiscoverRow {
    std::string text;  // as first met, trimmed
    std::optional<std::int64_t> query_id;
    db::Popularity popularity;
    std::optional<std::int64_t> difficulty;
    // One per numbered app: its 1-based place in the newest stored answer, 0 when it is not in
    // it; all none without a stored answer.
    std::vector<std::optional<std::int64_t>> places;
    std::vector<std::string> why;  // each reason once, in the order given
};

struct Discovery {
    // The product's App Store app first when it has one, then each competitor's, in list order.
    std::vector<db::StoreApp> apps;
    std::vector<DiscoverRow> rows;
    // Whether suggestion reads were queued for this answer.
    bool reading = false;
};

// Candidates by normalised text (ascending byte order).
using DiscoverCandidates = std::map<std::string, DiscoverRow, std::less<>>;

// Adds `text` with `reason`, or the reason to the candidate already there: nothing for a text
// whose normalised form is empty, longer than kMaxCandidateChars or tracked. A new candidate
// keeps the trimmed text and starts with `places` none places and no reason.
void add_candidate(DiscoverCandidates& candidates, const std::unordered_set<std::string>& tracked,
                   std::size_t places, std::string_view text, std::string_view reason);

// The order of rows: known popularity value descending (any other state counts as 0), number of
// reasons descending, difficulty ascending (none counts as kNoDifficulty), text ascending by
// bytes.
bool discover_row_before(const DiscoverRow& a, const DiscoverRow& b);

// The discovery for a product in a country on a device. An unknown product is NOT_FOUND; a
// storage failure is the answer and queues nothing. Pool look-ups that fail, are late (past
// `pool_limit`) or are cut short by `stop` bring no keywords and fail nothing.
ApiResult<Discovery> discover_keywords(const std::shared_ptr<Engine>& engine, std::int64_t product,
                                       core::CountryCode country, core::Platform platform,
                                       std::stop_token stop = {},
                                       std::chrono::milliseconds pool_limit = kPoolLimit);

}  // namespace velmora::engine
