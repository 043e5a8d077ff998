#pragma once

// App Store searches the user asks for now rather than waiting for the daily check, one keyword
// compared across countries, and the check of an online-service id before it is sent anywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/keywords/keyword_detail.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// The most countries one comparison looks at.
inline constexpr std::size_t kMaxCompareCountries = 12;
// A stored answer younger than this (seconds) needs no new search in a comparison.
inline constexpr std::int64_t kCompareFresh = 86'401;

// The search jobs of the queries, in their order: to run now (priority 0), or planned
// (priority 1).
std::vector<db::NewJob> search_jobs(const std::vector<std::int64_t>& query_ids);
std::vector<db::NewJob> planned_search_jobs(const std::vector<std::int64_t>& query_ids);

// Queues a search to run now for every query (into the open run or a new manual one; a queued
// job of the same query becomes priority 0 and due), then wakes the workers and sends
// "progress", also for an empty list. A storage failure wakes and sends nothing.
ApiResult<void> check_queries_now(Engine& engine, const std::vector<std::int64_t>& query_ids);

struct CompareRow {
    std::string country;  // as the caller gave it
    std::int64_t query_id = 0;
    bool waiting = false;                 // a search was queued by this call
    std::optional<db::QueryInfo> detail;  // when the query has a stored answer
};

// The keyword in the first 12 of the countries (codes the country table lacks give no row but
// count): each query made when missing, its stored detail, and a search queued outside any run
// where no answer of the last day is stored.
ApiResult<std::vector<CompareRow>> compare_across_countries(
    Engine& engine, std::string_view text, const std::vector<std::string>& countries,
    core::Platform platform);

// An online-service id (a ticket, a remote alert channel): 1 to 63 bytes of ASCII letters,
// digits and "-". Anything else is NOT_FOUND.
ApiResult<std::string> check_remote_id(std::string_view id);

}  // namespace velmora::engine
