/*
 * Answers every store request with the same offline error, so the engine can be run as if there
 * were no connection. Each method ignores its arguments and returns at once through one shared
 * helper. No state is kept and nothing is sent, so calls may come in any order and from several
 * threads.
 */
#include "offline_source.hpp"

namespace velmora::api_tool {
namespace {

// Returns the bare std::unexpected and not a full result, because that converts to a StoreResult
// of any value type. This lets one helper serve methods that return lists, pages and picture bytes
// alike.
std::unexpected<stores::StoreError> offline() {
    return std::unexpected(stores::StoreError::offline());
}

}  // namespace

stores::StoreResult<std::vector<core::AppInfo>> OfflineSource::app_store_search(std::string_view,
                                                                                std::string_view,
                                                                                core::Platform,
                                                                                std::stop_token) {
    return offline();
}
// An empty list of ids fails like any other and does not give an empty result.
stores::StoreResult<std::vector<core::AppInfo>> OfflineSource::lookup_apps(
    const std::vector<std::string>&, std::string_view, std::stop_token) {
    return offline();
}
stores::StoreResult<stores::PageRead> OfflineSource::fetch_app_page(std::string_view,
                                                                    std::string_view,
                                                                    std::stop_token) {
    return offline();
}
stores::StoreResult<stores::PageRead> OfflineSource::fetch_play_app(std::string_view,
                                                                    std::string_view,
                                                                    std::stop_token) {
    return offline();
}
stores::StoreResult<std::vector<std::string>> OfflineSource::fetch_hints(std::string_view,
                                                                         std::string_view,
                                                                         std::stop_token) {
    return offline();
}
stores::StoreResult<std::vector<core::AppInfo>> OfflineSource::fetch_chart(
    stores::ChartKind, const std::optional<std::string>&, std::string_view, std::stop_token) {
    return offline();
}
stores::StoreResult<std::vector<stores::StoreReview>> OfflineSource::fetch_review_feed(
    std::string_view, std::string_view, std::uint32_t, std::stop_token) {
    return offline();
}
stores::StoreResult<std::vector<stores::StoreReview>> OfflineSource::fetch_page_reviews(
    std::string_view, std::string_view, std::stop_token) {
    return offline();
}
// Pictures fail in the same way as data requests, so no placeholder bytes are handed out.
stores::StoreResult<std::vector<std::uint8_t>> OfflineSource::fetch_picture(std::string_view,
                                                                            std::stop_token) {
    return offline();
}
stores::StoreResult<std::vector<core::AppInfo>> OfflineSource::fetch_developer_apps(
    std::string_view, std::string_view, std::stop_token) {
    return offline();
}

}  // namespace velmora::api_tool
