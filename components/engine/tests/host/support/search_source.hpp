#pragma once

#include <atomic>
#include <expected>
#include <mutex>
#include <vector>

#include "velmora/stores/read/source.hpp"

namespace velmora::engine::testing {

// A store whose App Store search gives one set answer; every other operation is offline.
class SearchSource final : public stores::Source {
  public:
    using Apps = std::expected<std::vector<core::AppInfo>, stores::StoreError>;

    void answer(Apps apps) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(apps);
    }
    int searches() const { return searches_; }

    std::expected<std::vector<core::AppInfo>, stores::StoreError> app_store_search(
        std::string_view, std::string_view, core::Platform, std::stop_token) override {
        ++searches_;
        std::lock_guard lock(mutex_);
        return answer_;
    }
    std::expected<std::vector<core::AppInfo>, stores::StoreError> lookup_apps(
        const std::vector<std::string>&, std::string_view, std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    std::expected<stores::PageRead, stores::StoreError> fetch_app_page(std::string_view,
                                                                       std::string_view,
                                                                       std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    std::expected<stores::PageRead, stores::StoreError> fetch_play_app(std::string_view,
                                                                       std::string_view,
                                                                       std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    std::expected<std::vector<std::string>, stores::StoreError> fetch_hints(
        std::string_view, std::string_view, std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    std::expected<std::vector<core::AppInfo>, stores::StoreError> fetch_chart(
        stores::ChartKind, const std::optional<std::string>&, std::string_view,
        std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    std::expected<std::vector<stores::StoreReview>, stores::StoreError> fetch_review_feed(
        std::string_view, std::string_view, std::uint32_t, std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    std::expected<std::vector<stores::StoreReview>, stores::StoreError> fetch_page_reviews(
        std::string_view, std::string_view, std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    std::expected<std::vector<std::uint8_t>, stores::StoreError> fetch_picture(
        std::string_view, std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    std::expected<std::vector<core::AppInfo>, stores::StoreError> fetch_developer_apps(
        std::string_view, std::string_view, std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }

  private:
    std::mutex mutex_;
    Apps answer_ = std::vector<core::AppInfo>{};
    std::atomic<int> searches_{0};
};

}  // namespace velmora::engine::testing
