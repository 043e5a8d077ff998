#include "server/fair_workers.hpp"

#include <time.h>

#include <algorithm>
#include <utility>

namespace velmora::mcp {

namespace {

// The shortest length an item is taken to have: below it the wait of a short call counts for
// no more (it is answered promptly either way).
constexpr double kShortestNs = 100'000;

}  // namespace

class FairWorkers::Lane {
  public:
    // The average processor time of its items and the average time they held their thread
    // (each new one counts for half), once one has finished.
    double average_cost = 0;
    double average_hold = 0;
    bool known = false;
};

std::chrono::nanoseconds FairWorkers::thread_time() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

FairWorkers::FairWorkers(Options options) : options_(std::move(options)) {
    const unsigned n = options_.threads == 0 ? 1 : options_.threads;
    options_.threads = n;
    if (options_.reserved >= n) {
        options_.reserved = n - 1;
    }
    if (options_.reserved > 0 && options_.fresh_reserved >= options_.reserved) {
        options_.fresh_reserved = options_.reserved - 1;
    }
    if (options_.reserved == 0) {
        options_.fresh_reserved = 0;
    }
    threads_.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        threads_.emplace_back(core::kBackgroundStack, [this] { run(); });
    }
}

FairWorkers::~FairWorkers() {
    stop();
}

std::shared_ptr<FairWorkers::Lane> FairWorkers::lane() {
    return std::make_shared<Lane>();
}

void FairWorkers::submit(const std::shared_ptr<Lane>& lane, Item item) {
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            waiting_.push_back(Waiting{lane, std::move(item), options_.clock(), next_order_++});
            wake_.notify_one();
            return;
        }
    }
    item(false);
}

void FairWorkers::stop() {
    std::vector<Waiting> dropped;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        t.join();
    }
    threads_.clear();
    {
        std::lock_guard lock(mutex_);
        dropped.swap(waiting_);
    }
    for (auto& w : dropped) {
        w.item(false);
    }
}

std::size_t FairWorkers::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

bool FairWorkers::stopping() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

std::size_t FairWorkers::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

FairWorkers::Kind FairWorkers::kind_locked(const Lane& lane) const {
    if (!lane.known) {
        return Kind::fresh;
    }
    const bool light = lane.average_cost < static_cast<double>(options_.light_cost.count()) &&
                       lane.average_hold < static_cast<double>(options_.light_hold.count());
    return light ? Kind::light : Kind::heavy;
}

int FairWorkers::pick(std::chrono::steady_clock::time_point now) const {
    // Items of long lanes may hold all threads but `reserved`; new lanes' items with them, up
    // to `fresh_reserved` more.
    const unsigned unreserved = options_.threads - options_.reserved;
    const unsigned not_light = running_heavy_ + running_fresh_;
    const bool heavy_may_start = not_light < unreserved;
    const bool fresh_may_start = not_light < unreserved + options_.fresh_reserved;
    int best = -1;
    double best_ratio = 0;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        const auto& w = waiting_[i];
        const Kind kind = kind_locked(*w.lane);
        if ((kind == Kind::heavy && !heavy_may_start) ||
            (kind == Kind::fresh && !fresh_may_start)) {
            continue;
        }
        // A new lane's call counts as short: it waits behind no long one that came as late.
        const double length = std::max(kShortestNs, w.lane->known ? w.lane->average_hold : 0.0);
        const double waited = std::chrono::duration<double, std::nano>(now - w.since).count();
        const double ratio = (std::max(waited, 0.0) + length) / length;
        if (best < 0 || ratio > best_ratio ||
            (ratio == best_ratio && w.order < waiting_[static_cast<std::size_t>(best)].order)) {
            best = static_cast<int>(i);
            best_ratio = ratio;
        }
    }
    return best;
}

void FairWorkers::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        int index = -1;
        wake_.wait(lock, [&] {
            if (stopped_) {
                return true;
            }
            index = pick(options_.clock());
            return index >= 0;
        });
        if (stopped_) {
            return;
        }
        Waiting taken = std::move(waiting_[static_cast<std::size_t>(index)]);
        waiting_.erase(waiting_.begin() + index);
        const Kind kind = kind_locked(*taken.lane);
        ++running_;
        running_heavy_ += kind == Kind::heavy;
        running_fresh_ += kind == Kind::fresh;
        lock.unlock();

        // The processor time the item uses, and how long it holds this thread, whether it
        // computes or waits.
        const auto start = options_.clock();
        const auto start_cost = options_.cost_clock();
        taken.item(true);
        taken.item = nullptr;
        const auto cost =
            std::chrono::duration<double, std::nano>(options_.cost_clock() - start_cost);
        const auto hold = std::chrono::duration<double, std::nano>(options_.clock() - start);

        lock.lock();
        --running_;
        running_heavy_ -= kind == Kind::heavy;
        running_fresh_ -= kind == Kind::fresh;
        Lane& lane = *taken.lane;
        lane.average_cost = lane.known ? (lane.average_cost + cost.count()) / 2 : cost.count();
        lane.average_hold = lane.known ? (lane.average_hold + hold.count()) / 2 : hold.count();
        lane.known = true;
        // A thread came free: an item that had to leave the reserved ones free may start now.
        wake_.notify_all();
    }
}

}  // namespace velmora::mcp
