#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/stores/http/store_error.hpp"
#include "velmora/stores/read/records.hpp"

namespace velmora::stores {

// The store operations the engine calls, in their fixed order. Every operation blocks until its
// pacing slot and the answer have come, and gives its result or one StoreError; a request stops
// early (Offline) when `stop` is requested. Implementations are shared by all threads.
class Source {
  public:
    virtual ~Source() = default;

    // App Store keyword search, in the store's result order.
    virtual StoreResult<std::vector<core::AppInfo>> app_store_search(std::string_view term,
                                                                     std::string_view country,
                                                                     core::Platform platform,
                                                                     std::stop_token stop = {}) = 0;
    // The same search read only for what its ranking keeps of each app (`AppFields::ranking`:
    // store, key, name, developer and developer id, icon, categories, rating and rating count);
    // a source that reads no less answers the whole search.
    virtual StoreResult<std::vector<core::AppInfo>> app_store_ranking(std::string_view term,
                                                                      std::string_view country,
                                                                      core::Platform platform,
                                                                      std::stop_token stop = {}) {
        return app_store_search(term, country, platform, std::move(stop));
    }
    // The App Store apps with these ids that the store knows.
    virtual StoreResult<std::vector<core::AppInfo>> lookup_apps(const std::vector<std::string>& ids,
                                                                std::string_view country,
                                                                std::stop_token stop = {}) = 0;
    // An App Store product page with its two app shelves.
    virtual StoreResult<PageRead> fetch_app_page(std::string_view id, std::string_view country,
                                                 std::stop_token stop = {}) = 0;
    // A Google Play details page with the reviews it shows.
    virtual StoreResult<PageRead> fetch_play_app(std::string_view package, std::string_view country,
                                                 std::stop_token stop = {}) = 0;
    // App Store search hints for a typed text, in the store's order.
    virtual StoreResult<std::vector<std::string>> fetch_hints(std::string_view text,
                                                              std::string_view country,
                                                              std::stop_token stop = {}) = 0;
    // An App Store top chart, optionally of one genre, in chart order.
    virtual StoreResult<std::vector<core::AppInfo>> fetch_chart(
        ChartKind kind, const std::optional<std::string>& genre, std::string_view country,
        std::stop_token stop = {}) = 0;
    // One page (from 1) of an app's customer-review feed, newest first.
    virtual StoreResult<std::vector<StoreReview>> fetch_review_feed(std::string_view app_id,
                                                                    std::string_view country,
                                                                    std::uint32_t page,
                                                                    std::stop_token stop = {}) = 0;
    // The reviews embedded in an App Store product page.
    virtual StoreResult<std::vector<StoreReview>> fetch_page_reviews(std::string_view id,
                                                                     std::string_view country,
                                                                     std::stop_token stop = {}) = 0;
    // An app image from the stores' image hosts, as bytes.
    virtual StoreResult<std::vector<std::uint8_t>> fetch_picture(std::string_view address,
                                                                 std::stop_token stop = {}) = 0;
    // The apps of one App Store developer.
    virtual StoreResult<std::vector<core::AppInfo>> fetch_developer_apps(
        std::string_view developer_id, std::string_view country, std::stop_token stop = {}) = 0;
};

}  // namespace velmora::stores
