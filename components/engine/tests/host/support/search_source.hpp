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
    using Apps = stores::StoreResult<std::vector<core::AppInfo>>;

    void answer(Apps apps) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(apps);
    }
    int searches() const { return searches_; }

    stores::StoreResult<std::vector<core::AppInfo>> app_store_search(std::string_view,
                                                                     std::string_view,
                                                                     core::Platform,
                                                                     std::stop_token) override {
        ++searches_;
        std::lock_guard lock(mutex_);
        return answer_;
    }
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
    stores::StoreResult<std::vector<std::uint8_t>> fetch_picture(std::string_view,
                                                                 std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }
    stores::StoreResult<std::vector<core::AppInfo>> fetch_developer_apps(std::string_view,
                                                                         std::string_view,
                                                                         std::stop_token) override {
        return std::unexpected(stores::StoreError::offline());
    }

  private:
    std::mutex mutex_;
    Apps answer_ = std::vector<core::AppInfo>{};
    std::atomic<int> searches_{0};
};

}  // namespace velmora::engine::testing
