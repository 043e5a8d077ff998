#pragma once

#include <array>
#include <expected>
#include <memory>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "velmora/core/time/clock.hpp"
#include "velmora/stores/http/http_client.hpp"
#include "velmora/stores/http/store_error.hpp"
#include "velmora/stores/limit/job_source.hpp"
#include "velmora/stores/limit/rate_limit.hpp"
#include "velmora/stores/play/play_route.hpp"

namespace velmora::stores {

struct Rules;

// Requests a minute of the lookup limiter (every address whose path is "/lookup").
inline constexpr double kLookupsPerMinute = 8;

struct StoreClientOptions {
    // The clock of the pacing; none: the system clock.
    core::Clock* clock = nullptr;
    // The pacing's jitter; none: a random generator per thread.
    Jitter* jitter = nullptr;
    // The HTTP client's settings (tests shorten the time limits and add a test transport).
    HttpOptions http = store_http_options();
    // The page-reading rules in force at the start; none: the built-in rules.
    std::shared_ptr<const Rules> rules;
};

// The one shared handle of every store request: the HTTP client, one limiter per job source and
// one for lookups, the page-reading rules, the speed factor and the Google Play route. Shared by
// all threads; the rules, speed and route are each behind a lock held only to copy or replace.
class StoreClient {
  public:
    StoreClient(std::shared_ptr<const HttpClient> http, const StoreClientOptions& options);
    StoreClient(const StoreClient&) = delete;
    StoreClient& operator=(const StoreClient&) = delete;

    const HttpClient& http() const { return *http_; }
    // The options this client was built with (a proxied client for the route uses the same).
    const HttpOptions& http_options() const { return http_->options(); }
    core::Clock& clock() const { return clock_; }

    RateLimit& limit(JobSource source) { return *limits_[static_cast<std::size_t>(source)]; }
    RateLimit& lookup_limit() { return lookup_limit_; }

    std::shared_ptr<const Rules> rules() const;
    void set_rules(std::shared_ptr<const Rules> rules);

    double speed() const;
    void set_speed(double speed);

    PlayRoute play_route() const;
    void set_play_route(PlayRoute route);

  private:
    std::shared_ptr<const HttpClient> http_;
    core::Clock& clock_;
    std::array<std::unique_ptr<RateLimit>, 6> limits_;
    RateLimit lookup_limit_;

    mutable std::shared_mutex rules_mutex_;
    std::shared_ptr<const Rules> rules_;
    mutable std::shared_mutex speed_mutex_;
    double speed_ = 1.0;
    mutable std::shared_mutex route_mutex_;
    PlayRoute route_;
};

// The store client of the engine: the store HTTP client without proxy, the limiters starting
// now, the rules given (or the built-in ones), speed 1.0 and a route that allows no search.
StoreResult<std::shared_ptr<StoreClient>> build_store_client(
    const StoreClientOptions& options = {});

// The speed factor as set (not clamped).
double current_speed(const StoreClient& client);

// The page-reading rules in force (never none); a reader takes them once and keeps them for its
// whole read.
std::shared_ptr<const Rules> current_rules(const StoreClient& client);

// Fetches one store address at its job source's pace (the lookup limiter for the path
// "/lookup"). Google Play addresses must be details pages (path "/store/apps/details", query
// names "id", "hl" and "gl" only), checked before any wait and again on every redirect.
// `catch_up` lets a burst run up to four intervals ahead of the schedule (immediate searches).
// A request stopped through `stop`, while it waits for its slot or later, ends as `Offline`.
StoreResult<std::string> store_get(StoreClient& client, std::string_view address,
                                   const Headers& headers, JobSource source, bool catch_up = false,
                                   std::stop_token stop = {});

// One GET and the reading of its answer: "accept-language" then `headers`; 403 and 429 are
// `Slowed`, 404 and 410 `NotFound`, another status that is no success `Http`; a 2xx body of at
// most 12 MiB is read while it streams and decoded as UTF-8 (invalid bytes become U+FFFD).
// `allow_redirect` is checked on every redirect target.
StoreResult<std::string> send_store_request(const HttpClient& http, const Url& url,
                                            const Headers& headers, std::stop_token stop = {},
                                            std::function<bool(const Url&)> allow_redirect = {});

// The seconds of a "retry-after" value: visible ASCII only, an unsigned decimal number with an
// optional "+"; none for anything else (an HTTP date included) and on 64-bit overflow.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value);

// Whether `url` may be fetched as a Google Play page: any address off the Google Play web host
// passes; on it, only the details page with the query names "id", "hl" and "gl".
bool is_allowed_play_page(const Url& url);

}  // namespace velmora::stores
