/*
 * Supplies a base for fakes of a store search by overriding nine other store operations, from app
 * lookup to developer apps, with the same immediate failure. Each override ignores its arguments,
 * including the stop token, and returns StoreError::offline() inside the expected result. The
 * class has no data of its own and makes no network call, so calls may come in any order and give
 * the same answer each time. A derived fake adds the search and may replace single overrides where
 * a test needs more.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/stores/http/store_error.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::engine::testing {

// A store whose App Store search is the one thing in reach: every other operation answers at
// once that the store is offline. The fakes of a search derive from it and give the search.
class SearchOnlySource : public stores::Source {
  public:
    // The failure travels as the unexpected side of the result, not as an empty list. Code under
    // test therefore sees a lookup that failed, which it can tell apart from one that succeeded
    // and found no apps.
    stores::StoreResult<std::vector<core::AppInfo>> lookup_apps(const std::vector<std::string>&,
                                                                std::string_view,
                                                                std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    stores::StoreResult<stores::PageRead> fetch_app_page(std::string_view, std::string_view,
                                                         std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    stores::StoreResult<stores::PageRead> fetch_play_app(std::string_view, std::string_view,
                                                         std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    stores::StoreResult<std::vector<std::string>> fetch_hints(std::string_view, std::string_view,
                                                              std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    // Neither the chart kind nor the optional genre-like argument is looked at, so a call with
    // std::nullopt fails just as one with a value does.
    stores::StoreResult<std::vector<core::AppInfo>> fetch_chart(stores::ChartKind,
                                                                const std::optional<std::string>&,
                                                                std::string_view,
                                                                std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    stores::StoreResult<std::vector<stores::StoreReview>> fetch_review_feed(
        std::string_view, std::string_view, std::uint32_t, std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    stores::StoreResult<std::vector<stores::StoreReview>> fetch_page_reviews(
        std::string_view, std::string_view, std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    // No bytes are ever handed out, so a caller has to cope with a missing picture.
    stores::StoreResult<std::vector<std::uint8_t>> fetch_picture(std::string_view,
                                                                 std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    stores::StoreResult<std::vector<core::AppInfo>> fetch_developer_apps(std::string_view,
                                                                         std::string_view,
                                                                         std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
};

}  // namespace velmora::engine::testing
