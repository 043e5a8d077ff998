/*
 * Gives the engine a store source for runs that have no store: the session set-up builds one when
 * the command line asks for an offline store, and passes the same object to the engine in both
 * places that take a source. Each caller finds the failure in the StoreResult it would otherwise
 * read an answer from. The class declares no data members, so an object keeps nothing between
 * calls.
 */
#pragma once

#include "velmora/stores/read/source.hpp"

namespace velmora::api_tool {

// A store that is never in reach: every operation fails with Offline at once.
class OfflineSource final : public stores::Source {
  public:
    // The parameters here and below are unnamed because no answer depends on them. Their types
    // still have to match stores::Source, or override stops the build.
    stores::StoreResult<std::vector<core::AppInfo>> app_store_search(std::string_view,
                                                                     std::string_view,
                                                                     core::Platform,
                                                                     std::stop_token) override;
    stores::StoreResult<std::vector<core::AppInfo>> lookup_apps(const std::vector<std::string>&,
                                                                std::string_view,
                                                                std::stop_token) override;
    stores::StoreResult<stores::PageRead> fetch_app_page(std::string_view, std::string_view,
                                                         std::stop_token) override;
    stores::StoreResult<stores::PageRead> fetch_play_app(std::string_view, std::string_view,
                                                         std::stop_token) override;
    stores::StoreResult<std::vector<std::string>> fetch_hints(std::string_view, std::string_view,
                                                              std::stop_token) override;
    stores::StoreResult<std::vector<core::AppInfo>> fetch_chart(stores::ChartKind,
                                                                const std::optional<std::string>&,
                                                                std::string_view,
                                                                std::stop_token) override;
    stores::StoreResult<std::vector<stores::StoreReview>> fetch_review_feed(
        std::string_view, std::string_view, std::uint32_t, std::stop_token) override;
    stores::StoreResult<std::vector<stores::StoreReview>> fetch_page_reviews(
        std::string_view, std::string_view, std::stop_token) override;
    // Covers pictures asked of the source. Those the engine fetches through its store client meet
    // the loopback client that Session::open builds alongside.
    stores::StoreResult<std::vector<std::uint8_t>> fetch_picture(std::string_view,
                                                                 std::stop_token) override;
    stores::StoreResult<std::vector<core::AppInfo>> fetch_developer_apps(std::string_view,
                                                                         std::string_view,
                                                                         std::stop_token) override;
};

}  // namespace velmora::api_tool
