/*
 * Implements the Source interface on top of a StoreClient that several sources can share. A source
 * itself holds just a pointer to that client and a catch-up flag; whatever changes while the
 * engine runs, such as the reading rules, the speed factor and the limiters' schedules, lives in
 * the client. A change made through one source therefore takes effect for the others on the same
 * client. Callers get a value or a StoreError from each operation and pass a stop token to end a
 * wait early.
 */
#pragma once

#include <memory>

#include "velmora/stores/apple/apple_search.hpp"
#include "velmora/stores/http/http_client.hpp"
#include "velmora/stores/limit/job_source.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::stores {

// A forward declaration is enough here, since the class is held by pointer and returned by
// reference; code that calls members on `client()` must include store_client.hpp itself.
class StoreClient;

// The store operations over the shared StoreClient. The engine keeps two of these on one client:
// one without catch-up (workers, daily test, pictures) and one with catch-up (immediate
// searches); they share the HTTP client, pacing, rules, speed and route.
class StoreSource final : public Source {
  public:
    // `client` must not be null, because `client()` dereferences it without a check.
    StoreSource(std::shared_ptr<StoreClient> client, bool catch_up);

    bool catch_up() const { return catch_up_; }
    // The method is const but the client it gives is not: setting rules, speed or route through it
    // affects every source on that client. The reference does not keep the client alive.
    StoreClient& client() const { return *client_; }

    // Default arguments follow the static type of the call, not the override, so keep `stop = {}`
    // the same here and in Source.
    StoreResult<std::vector<core::AppInfo>> app_store_search(std::string_view term,
                                                             std::string_view country,
                                                             core::Platform platform,
                                                             std::stop_token stop = {}) override;
    // Replaces the base version, which would answer with the whole `app_store_search`.
    StoreResult<std::vector<core::AppInfo>> app_store_ranking(std::string_view term,
                                                              std::string_view country,
                                                              core::Platform platform,
                                                              std::stop_token stop = {}) override;
    StoreResult<std::vector<core::AppInfo>> lookup_apps(const std::vector<std::string>& ids,
                                                        std::string_view country,
                                                        std::stop_token stop = {}) override;
    StoreResult<PageRead> fetch_app_page(std::string_view id, std::string_view country,
                                         std::stop_token stop = {}) override;
    StoreResult<PageRead> fetch_play_app(std::string_view package, std::string_view country,
                                         std::stop_token stop = {}) override;
    StoreResult<std::vector<std::string>> fetch_hints(std::string_view text,
                                                      std::string_view country,
                                                      std::stop_token stop = {}) override;
    StoreResult<std::vector<core::AppInfo>> fetch_chart(ChartKind kind,
                                                        const std::optional<std::string>& genre,
                                                        std::string_view country,
                                                        std::stop_token stop = {}) override;
    StoreResult<std::vector<StoreReview>> fetch_review_feed(std::string_view app_id,
                                                            std::string_view country,
                                                            std::uint32_t page,
                                                            std::stop_token stop = {}) override;
    StoreResult<std::vector<StoreReview>> fetch_page_reviews(std::string_view id,
                                                             std::string_view country,
                                                             std::stop_token stop = {}) override;
    StoreResult<std::vector<std::uint8_t>> fetch_picture(std::string_view address,
                                                         std::stop_token stop = {}) override;
    StoreResult<std::vector<core::AppInfo>> fetch_developer_apps(
        std::string_view developer_id, std::string_view country,
        std::stop_token stop = {}) override;

  private:
    // Takes `fields` as an extra argument, which neither public search operation exposes to its
    // callers.
    StoreResult<std::vector<core::AppInfo>> search(std::string_view term, std::string_view country,
                                                   core::Platform platform, std::stop_token stop,
                                                   AppFields fields);
    StoreResult<std::string> get(const std::string& address, JobSource source, std::stop_token stop,
                                 const Headers& headers = {});

    std::shared_ptr<StoreClient> client_;
    // Has no setter, so threads can read it without a lock. Example: at 8 lookups a minute and
    // speed 1.0 the interval is 60 / 8 = 7.5 s before jitter, so catch-up lets a lookup start up
    // to 4 * 7.5 = 30 s ahead of the schedule.
    bool catch_up_;
};

// A country code that may go into a store address: exactly two ASCII letters.
bool is_address_country(std::string_view country);

}  // namespace velmora::stores
