#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace velmora::core {

// The stack of the background threads (the engine's workers and tasks, the AI connection's
// server, the shell's pool): enough for what they run (SQLite, the store clients with TLS, ICU,
// JSON nested at most 64 levels deep, whose readers keep their own stack) several times over,
// where the system's default is 8 MiB a thread. Builds with AddressSanitizer, whose frames are
// several times larger, keep the system's default.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kBackgroundStack = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kBackgroundStack = 0;
#else
inline constexpr std::size_t kBackgroundStack = std::size_t{1} << 20;
#endif
#else
inline constexpr std::size_t kBackgroundStack = std::size_t{1} << 20;
#endif

// A thread like std::jthread that is started with a stack of the size it is given (0: the
// system's default), rounded up to whole pages. The body takes a std::stop_token (stopped by
// `request_stop` and by the destructor) or nothing. A joinable thread is asked to stop and
// joined when it is dropped or assigned over; one that cannot be started throws
// std::system_error, as std::thread does.
class Thread {
  public:
    Thread() noexcept = default;
    template <class Body>
    requires std::is_invocable_v<std::decay_t<Body>, std::stop_token> ||
        std::is_invocable_v<std::decay_t<Body>>
        Thread(std::size_t stack_bytes, Body&& body) {
        if constexpr (std::is_invocable_v<std::decay_t<Body>, std::stop_token>) {
            start(stack_bytes,
                  std::move_only_function<void(std::stop_token)>(std::forward<Body>(body)));
        } else {
            start(stack_bytes,
                  [body = std::forward<Body>(body)](std::stop_token) mutable { body(); });
        }
    }
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool joinable() const noexcept { return running_; }
    void join();
    void detach();
    bool request_stop() noexcept { return stop_.request_stop(); }
    std::stop_source get_stop_source() noexcept { return stop_; }
    std::stop_token get_stop_token() const noexcept { return stop_.get_token(); }

  private:
    void start(std::size_t stack_bytes, std::move_only_function<void(std::stop_token)> body);

    pthread_t handle_{};
    bool running_ = false;
    std::stop_source stop_{std::nostopstate};
};

}  // namespace velmora::core
