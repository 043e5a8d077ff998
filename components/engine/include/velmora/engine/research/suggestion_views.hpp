#pragma once

// What the App Store suggestion cache holds for a product's research, without asking the store:
// the long tail after its tracked keywords, raw lists of chosen starts, and what follows the
// names of its own and its competitors' iOS apps. Missing or stale lists are queued as "hints"
// jobs for the workers.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/db/keywords/keyword_table.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// The most (start, country) pairs one raw-list request reads.
inline constexpr std::size_t kMaxListPairs = 12;
// How old a raw list may be before it is queued for refresh (seconds; exactly this old is fresh).
inline constexpr std::int64_t kListDay = 86'400;

struct TailEntry {
    std::string text;        // trimmed
    std::int64_t place = 0;  // 1-based position in the cached list
    bool tracked = false;

    friend bool operator==(const TailEntry&, const TailEntry&) = default;
};

struct TailSuggestion {
    std::string keyword;  // the start
    std::optional<std::int64_t> at;
    std::vector<TailEntry> searches;
};

struct SuggestListRow {
    std::string start;  // normalised
    std::string country;
    std::optional<std::int64_t> at;
    std::optional<std::vector<std::string>> list;
};

struct BrandSuggestion {
    std::string name;
    bool own = false;
    std::optional<std::int64_t> rival_id;
    std::optional<db::Suggestion> suggested;
    std::vector<std::string> after;
    std::optional<std::int64_t> at;
};

// The product's tracked keyword texts in the country on iPhone, normalised, once each, in
// tracking order. An unknown product is NOT_FOUND.
ApiResult<std::vector<std::string>> tail_starts(Engine& engine, std::int64_t product,
                                                const std::string& country);

// The long tail after one text (queueing a refresh when nothing is cached) or after each of the
// product's tail starts (never queueing).
ApiResult<std::vector<TailSuggestion>> long_tail_suggestions(
    Engine& engine, std::int64_t product, const std::string& country,
    const std::optional<std::string>& text);

// The cached lists of the pairs (only the first 12 are read); starts that normalise to nothing
// give no row. Lists missing or older than a day are queued for refresh.
ApiResult<std::vector<SuggestListRow>> suggestion_lists(
    Engine& engine, const std::vector<std::pair<std::string, std::string>>& pairs);

// The pairs of a raw-list request: every start with every country, starts first.
std::vector<std::pair<std::string, std::string>> list_pairs(
    const std::vector<std::string>& starts, const std::vector<std::string>& countries);

// What follows the product's own iOS app name and each competitor's, with the names' reach.
ApiResult<std::vector<BrandSuggestion>> brand_suggestions(Engine& engine, std::int64_t product,
                                                          const std::string& country);

nlohmann::ordered_json tail_suggestions_json(const std::vector<TailSuggestion>& rows);
nlohmann::ordered_json suggest_list_rows_json(const std::vector<SuggestListRow>& rows);
nlohmann::ordered_json brand_suggestions_json(const std::vector<BrandSuggestion>& rows);

}  // namespace velmora::engine
