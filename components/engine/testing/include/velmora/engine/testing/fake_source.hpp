/*
 * Replaces the store reader with answers that a test sets up beforehand, so no network is used. An
 * operation builds a key from its arguments and hands it, with the operation's name in front, to
 * call, which logs it, counts it as in flight, runs the test's hook and then takes the answer from
 * that operation's Script. The scripts, the log and the counters have their own locks or are
 * atomic, so several workers can use one source at once. Stop tokens are ignored, so a blocked
 * call ends when the test's hook lets it go.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/stores/apple/apple_search.hpp"
#include "velmora/stores/http/store_error.hpp"
#include "velmora/stores/read/records.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::engine::testing {

// Answers of one operation by key: each call takes the next scripted answer; the last one
// stays for every later call. A key without a script fails with Unreadable("unscripted ...").
template <class T>
class Script {
  public:
    // Appends behind the answers already waiting for the key. The key must be spelled as the
    // operation builds it, without the operation's name: "photo:us", not "search:photo:us".
    void add(const std::string& key, stores::StoreResult<T> answer) {
        std::lock_guard lock(mutex_);
        answers_[key].push_back(std::move(answer));
    }
    stores::StoreResult<T> next(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = answers_.find(key);
        if (it == answers_.end() || it->second.empty()) {
            return std::unexpected(stores::StoreError::unreadable("unscripted " + key));
        }
        // Copied, not moved, because the last answer stays in the queue. After adding A and then
        // B, calls return A, B, B and so on; to fail once and then recover, add the error first
        // and the good answer second.
        auto answer = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
        return answer;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::deque<stores::StoreResult<T>>> answers_;
};

// A scripted in-process store for the tests of every engine area, the API and the desktop
// tools (include "velmora/engine/testing/fake_source.hpp", link velmora_engine_testing): answers
// and errors per operation and key, a log of every call ("search:photo:us", "lookup:us:1,2",
// "page:42:us", "play:com.a:de", "hints:ph:us", "chart:0:6014:us", "feed:42:us:1",
// "page_reviews:42:us", "picture:url", "developer:7:us") and the most calls that were in flight at
// once.
class FakeSource final : public stores::Source {
  public:
    Script<std::vector<core::AppInfo>> searches;            // key "term:country"
    Script<std::vector<core::AppInfo>> lookups;             // key "country:id,id"
    Script<stores::PageRead> pages;                         // key "id:country"
    Script<stores::PageRead> play_pages;                    // key "package:country"
    Script<std::vector<std::string>> hints;                 // key "text:country"
    Script<std::vector<core::AppInfo>> charts;              // key "kind:genre:country"
    Script<std::vector<stores::StoreReview>> feeds;         // key "id:country:page"
    Script<std::vector<stores::StoreReview>> page_reviews;  // key "id:country"
    Script<std::vector<std::uint8_t>> pictures;             // key "address"
    Script<std::vector<core::AppInfo>> developers;          // key "id:country"

    // Runs inside every call while it counts as in flight (tests block or step clocks here).
    std::function<void(const std::string& call)> during_call;

    // Returns a copy taken under the lock, so a test can go through it while workers still add
    // calls.
    std::vector<std::string> calls() const {
        std::lock_guard lock(log_mutex_);
        return log_;
    }
    // Counts calls whose name starts with the prefix. "page:" leaves out "page_reviews:42:us"
    // while "page" includes it, and "lookup:us:1" also matches "lookup:us:1,2".
    std::size_t count(const std::string& prefix) const {
        std::lock_guard lock(log_mutex_);
        std::size_t n = 0;
        for (const auto& c : log_)
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // The peak since the source was made; it does not go down when calls end, so a test of a
    // concurrency limit can read it after the work is done.
    int max_in_flight() const { return max_in_flight_.load(); }

    // The platform is not part of the key, so searches for the same term and country share one
    // script and one log name whatever the platform.
    stores::StoreResult<std::vector<core::AppInfo>> app_store_search(
        std::string_view term, std::string_view country, core::Platform,
        std::stop_token = {}) override {
        const auto key = join({term, country});
        return call("search:" + key, [&] { return searches.next(key); });
    }
    // A search read for its ranking, as the store source reads it: only the fields it keeps.
    stores::StoreResult<std::vector<core::AppInfo>> app_store_ranking(
        std::string_view term, std::string_view country, core::Platform platform,
        std::stop_token stop = {}) override {
        // Goes through app_store_search, so a ranking read takes its answer from searches and is
        // logged as "search:...". A scripted error is passed on unchanged.
        auto apps = app_store_search(term, country, platform, std::move(stop));
        if (apps) {
            for (auto& app : *apps)
                app = stores::ranking_fields(app);
        }
        return apps;
    }
    stores::StoreResult<std::vector<core::AppInfo>> lookup_apps(const std::vector<std::string>& ids,
                                                                std::string_view country,
                                                                std::stop_token = {}) override {
        // The ids are joined in the order given: {"1", "2"} for "us" makes the key "us:1,2", while
        // {"2", "1"} needs a script of its own under "us:2,1".
        std::string list;
        for (const auto& id : ids)
            list += (list.empty() ? "" : ",") + id;
        const auto key = join({country, list});
        return call("lookup:" + key, [&] { return lookups.next(key); });
    }
    stores::StoreResult<stores::PageRead> fetch_app_page(std::string_view id,
                                                         std::string_view country,
                                                         std::stop_token = {}) override {
        const auto key = join({id, country});
        return call("page:" + key, [&] { return pages.next(key); });
    }
    stores::StoreResult<stores::PageRead> fetch_play_app(std::string_view package,
                                                         std::string_view country,
                                                         std::stop_token = {}) override {
        const auto key = join({package, country});
        return call("play:" + key, [&] { return play_pages.next(key); });
    }
    stores::StoreResult<std::vector<std::string>> fetch_hints(std::string_view text,
                                                              std::string_view country,
                                                              std::stop_token = {}) override {
        const auto key = join({text, country});
        return call("hints:" + key, [&] { return hints.next(key); });
    }
    stores::StoreResult<std::vector<core::AppInfo>> fetch_chart(
        stores::ChartKind kind, const std::optional<std::string>& genre, std::string_view country,
        std::stop_token = {}) override {
        // The chart kind enters the key as its enum number, and a missing genre leaves an empty
        // part: kind 0 with genre "6014" gives "0:6014:us", without a genre "0::us".
        const auto key =
            join({std::to_string(static_cast<int>(kind)), genre.value_or(""), country});
        return call("chart:" + key, [&] { return charts.next(key); });
    }
    stores::StoreResult<std::vector<stores::StoreReview>> fetch_review_feed(
        std::string_view app_id, std::string_view country, std::uint32_t page,
        std::stop_token = {}) override {
        const auto key = join({app_id, country, std::to_string(page)});
        return call("feed:" + key, [&] { return feeds.next(key); });
    }
    stores::StoreResult<std::vector<stores::StoreReview>> fetch_page_reviews(
        std::string_view id, std::string_view country, std::stop_token = {}) override {
        const auto key = join({id, country});
        return call("page_reviews:" + key, [&] { return page_reviews.next(key); });
    }
    stores::StoreResult<std::vector<std::uint8_t>> fetch_picture(std::string_view address,
                                                                 std::stop_token = {}) override {
        // The address is the whole key, with no country, and its own colons are kept as they are.
        const std::string key(address);
        return call("picture:" + key, [&] { return pictures.next(key); });
    }
    stores::StoreResult<std::vector<core::AppInfo>> fetch_developer_apps(
        std::string_view developer_id, std::string_view country, std::stop_token = {}) override {
        const auto key = join({developer_id, country});
        return call("developer:" + key, [&] { return developers.next(key); });
    }

  private:
    static std::string join(std::initializer_list<std::string_view> parts) {
        std::string out;
        // A flag is used instead of testing whether out is empty, since an empty first part must
        // still be followed by a colon: {"", "us"} gives ":us", not "us".
        bool first = true;
        for (auto p : parts) {
            if (!first)
                out += ':';
            first = false;
            out += p;
        }
        return out;
    }

    // The shared path of the operations. The name is logged before the hook runs, so a test can
    // see a call that is still blocked. The return type is taken from the answer function, which
    // lets one template serve the different result types.
    template <class F>
    auto call(const std::string& name, F&& answer) -> std::invoke_result_t<F&> {
        {
            // Held just for the append. If the lock lasted through the hook, a blocked call would
            // hold up the others, and a hook that reads calls() or count() would deadlock.
            std::lock_guard lock(log_mutex_);
            log_.push_back(name);
        }
        const int now = ++in_flight_;
        int seen = max_in_flight_.load();
        // Raises the peak without a lock. If another thread changes it first, the exchange fails
        // and reloads seen: with now 3 and seen 1, a peak set to 4 meanwhile ends the loop, while
        // one set to 2 makes it try again.
        while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {
        }
        // Runs before the answer is taken, so a hook can still add the script that this call will
        // use. The hook is read without a lock and must be set before other threads start calling.
        if (during_call)
            during_call(name);
        // The result is kept in a variable so that the call still counts as in flight while its
        // answer is taken.
        auto result = answer();
        --in_flight_;
        return result;
    }

    // Mutable because calls() and count() are const and still have to lock it.
    mutable std::mutex log_mutex_;
    std::vector<std::string> log_;
    std::atomic<int> in_flight_{0};
    std::atomic<int> max_in_flight_{0};
};

}  // namespace velmora::engine::testing
