#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace velmora::devbridge {

// The events the page polls for, numbered from 1. Each listener keeps its own place ("after"),
// so a page that reloads, or two pages at once, each get every event once. The newest 1,000
// are kept; a listener that fell further behind gets one {"type":"library"} for the gap, as
// the shell's forwarder gives a page that missed events.
class EventLog {
  public:
    struct Batch {
        std::vector<nlohmann::json> events;
        // The place to ask after next time.
        std::uint64_t next = 0;
    };

    void push(nlohmann::json event);

    // The events after `after` (none: only events from now on), waiting up to `wait` for the
    // first one. Answers at once once closed.
    Batch wait_after(std::optional<std::uint64_t> after, std::chrono::milliseconds wait);

    // Ends every wait; later waits answer at once.
    void close();

    static constexpr std::size_t kKept = 1000;

  private:
    Batch collect(std::uint64_t after) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<nlohmann::json> events_;
    // The number of the newest event (0 when none came yet).
    std::uint64_t last_ = 0;
    bool closed_ = false;
};

}  // namespace velmora::devbridge
