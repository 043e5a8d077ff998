#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "velmora/core/time/clock.hpp"

namespace velmora::engine {

// What one receive gave.
template <class T>
struct Received {
    enum class Status {
        value,    // `value` holds the next message
        lagged,   // `missed` messages were lost; the next receive gives the oldest one still held
        timeout,  // nothing arrived before the deadline
        stopped,  // the stop token fired
    };
    Status status = Status::timeout;
    std::optional<T> value;
    std::uint64_t missed = 0;
};

namespace detail {
template <class T>
struct BroadcastState {
    explicit BroadcastState(std::size_t capacity) : capacity(capacity) {}
    std::mutex mutex;
    std::condition_variable_any arrived;
    const std::size_t capacity;
    std::deque<T> held;           // the newest messages, at most `capacity`
    std::uint64_t first_seq = 0;  // sequence number of held.front()
    std::uint64_t next_seq = 0;   // sequence number of the next message sent
    std::size_t receivers = 0;
};
}  // namespace detail

// The receiving end of one subscription: sees every message sent after it subscribed, in
// sending order. One receiver is used by one thread at a time.
template <class T>
class BroadcastReceiver {
  public:
    BroadcastReceiver(const BroadcastReceiver&) = delete;
    BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
    BroadcastReceiver(BroadcastReceiver&& other) noexcept
        : state_(std::move(other.state_)), next_(other.next_) {}
    ~BroadcastReceiver() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            --state_->receivers;
        }
    }

    // The next message without waiting: a value, a lag report, or `timeout` when none is there.
    Received<T> try_receive() {
        std::lock_guard lock(state_->mutex);
        return take();
    }

    // The next message, waiting for one until `deadline` on `clock` or `stop`.
    Received<T> receive_until(core::Clock& clock, std::chrono::steady_clock::time_point deadline,
                              std::stop_token stop = {}) {
        std::unique_lock lock(state_->mutex);
        clock.wait_until(state_->arrived, lock, deadline, stop,
                         [&] { return next_ != state_->next_seq; });
        if (next_ == state_->next_seq) {
            Received<T> none;
            none.status =
                stop.stop_requested() ? Received<T>::Status::stopped : Received<T>::Status::timeout;
            return none;
        }
        return take();
    }

    Received<T> receive_for(core::Clock& clock, std::chrono::nanoseconds timeout,
                            std::stop_token stop = {}) {
        return receive_until(
            clock,
            clock.monotonic() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout),
            stop);
    }

  private:
    template <class>
    friend class Broadcast;
    BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state, std::uint64_t next)
        : state_(std::move(state)), next_(next) {}

    // With the lock held.
    Received<T> take() {
        Received<T> got;
        if (next_ < state_->first_seq) {
            got.status = Received<T>::Status::lagged;
            got.missed = state_->first_seq - next_;
            next_ = state_->first_seq;
            return got;
        }
        if (next_ == state_->next_seq) {
            got.status = Received<T>::Status::timeout;
            return got;
        }
        got.status = Received<T>::Status::value;
        got.value = state_->held[static_cast<std::size_t>(next_ - state_->first_seq)];
        ++next_;
        return got;
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t next_;
};

// A channel from any number of senders to every current receiver. Sending never waits: the
// channel holds the newest `capacity` messages, and a receiver that falls further behind loses
// the oldest ones and is told how many. A message sent while nobody subscribed is dropped.
template <class T>
class Broadcast {
  public:
    explicit Broadcast(std::size_t capacity)
        : state_(std::make_shared<detail::BroadcastState<T>>(capacity == 0 ? 1 : capacity)) {}
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;

    void send(T message) {
        std::lock_guard lock(state_->mutex);
        if (state_->receivers == 0) {
            return;
        }
        state_->held.push_back(std::move(message));
        ++state_->next_seq;
        if (state_->held.size() > state_->capacity) {
            state_->held.pop_front();
            ++state_->first_seq;
        }
        state_->arrived.notify_all();
    }

    BroadcastReceiver<T> subscribe() {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        return BroadcastReceiver<T>(state_, state_->next_seq);
    }

    std::size_t receivers() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }

  private:
    std::shared_ptr<detail::BroadcastState<T>> state_;
};

}  // namespace velmora::engine
