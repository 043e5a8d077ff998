#pragma once

// The keywords under which other users saw an app in the search results they shared, from the
// online service's pool. A slow or failing service never holds up or fails the caller: the
// fetch gives up after a time limit and turns every failure into an empty list.

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::engine {

class Engine;

inline constexpr std::chrono::milliseconds kPoolLimit{3'000};

struct PoolKeyword {
    std::string keyword;
    std::int64_t rank = 0;

    friend bool operator==(const PoolKeyword&, const PoolKeyword&) = default;
};

struct PoolKeywords {
    std::size_t slot = 0;
    std::vector<PoolKeyword> keywords;
};

// The request path for an app's store key (App Store id or Google Play package) and a country,
// each percent-encoded outside the URL's unreserved characters.
std::string pool_keywords_path(std::string_view key, std::string_view country);

// The rows of a `keywords` array that are objects with `country` equal byte for byte to the
// asked one, a text `keyword` and a `rank` that is an integer within 64 signed bits; the rest is
// skipped.
std::vector<PoolKeyword> read_pool_rows(const nlohmann::json& rows, std::string_view country);

// Asks the service and waits at most `limit`. The request runs among the engine's side tasks
// (which its stop joins, stopping the request too); past the limit the caller no longer waits
// for it, the request is stopped and whatever it still answers is dropped. Never fails:
// any failure or a late answer is an empty list for the slot.
PoolKeywords fetch_pool_keywords(const std::shared_ptr<Engine>& engine, std::string_view key,
                                 std::string_view country, std::size_t slot,
                                 std::chrono::milliseconds limit = kPoolLimit);

// The same for several apps at once: one request each, all sent together, and one wait of at
// most `limit` for all of them, which `stop` cuts short; the requests still under way then are
// stopped. Answers one entry per key, in key order (slot = the key's index), whatever order the
// answers arrive in; a request that has not answered by then gives an empty list.
std::vector<PoolKeywords> fetch_pool_keywords_of(const std::shared_ptr<Engine>& engine,
                                                 std::span<const std::string> keys,
                                                 std::string_view country, std::stop_token stop,
                                                 std::chrono::milliseconds limit = kPoolLimit);

}  // namespace velmora::engine
