#pragma once

#include <atomic>
#include <expected>
#include <mutex>
#include <vector>

#include "velmora/engine/testing/search_only_source.hpp"

namespace velmora::engine::testing {

// A store whose App Store search gives one set answer; every other operation is offline.
class SearchSource final : public SearchOnlySource {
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

  private:
    std::mutex mutex_;
    Apps answer_ = std::vector<core::AppInfo>{};
    std::atomic<int> searches_{0};
};

}  // namespace velmora::engine::testing
