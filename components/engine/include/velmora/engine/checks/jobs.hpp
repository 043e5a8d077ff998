#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/chart_kind.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/stores/limit/job_source.hpp"

namespace velmora::engine {

// The name of a job source as the queue stores it ("apple_search", ...).
std::string_view source_name(stores::JobSource source);

// The source whose worker runs jobs of this kind; apple_search for a kind that is not one of the
// ten.
stores::JobSource source_of_kind(std::string_view kind);

// One job each. Keys are the kind and its parts joined by colons, each part as given.
db::NewJob search_job(std::int64_t query_id, std::int64_t priority);
db::NewJob playsearch_job(std::int64_t query_id, std::int64_t priority);
db::NewJob reach_job(std::string_view country, std::string_view word, std::int64_t priority);
db::NewJob hints_job(std::string_view start, std::string_view country, std::int64_t priority);
db::NewJob page_job(std::string_view app_key, std::string_view country, std::int64_t priority);
db::NewJob play_job(std::string_view package, std::string_view country, std::int64_t priority);
db::NewJob reviews_job(std::string_view app_key, std::string_view country, std::int64_t priority);
// The key is "chart:{kind}:{category}:{country}" and the payload names the kind, both with the
// kind's stored name ("free", "paid", "grossing").
db::NewJob chart_job(core::ChartKind kind, std::string_view category, std::string_view country,
                     std::int64_t priority);
// One lookup batch (the caller cuts batches of at most 150 keys); keyed by its first key.
db::NewJob lookup_jobs(std::span<const std::string> keys, std::string_view country,
                       std::int64_t priority);
// A followed developer's app list; always priority 3.
db::NewJob developer_job(std::string_view developer_id, std::string_view country);

// The most store keys one lookup job asks for.
inline constexpr std::size_t kLookupBatch = 150;

}  // namespace velmora::engine
