/*
 * Runs a body on a POSIX thread with a chosen stack size and a stop token. Start carries both
 * across pthread_create to run, and running_ tells whether the handle still has to be joined or
 * detached. As with std::jthread, destroying a running Thread or assigning over it requests a stop
 * and then joins.
 */
#include "velmora/core/threads/thread.hpp"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace velmora::core {

namespace {

struct Start {
    std::move_only_function<void(std::stop_token)> body;
    std::stop_token stop;
};

// As with std::thread, an exception that leaves the body ends the program.
void run_body(Start& start) noexcept {
    start.body(std::move(start.stop));
}

void* run(void* data) {
    // Takes over the object that Thread::start releases and frees it once the body has returned.
    std::unique_ptr<Start> start(static_cast<Start*>(data));
    run_body(*start);
    return nullptr;
}

std::size_t whole_pages(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Some systems refuse a stack size that is not a multiple of the page size. With pages of 4096
    // bytes, 5000 becomes 8192 and 4096 stays as it is.
    return (bytes + page - 1) / page * page;
}

}  // namespace

void Thread::start(std::size_t stack_bytes, std::move_only_function<void(std::stop_token)> body) {
    std::stop_source stop;
    auto start = std::make_unique<Start>(Start{std::move(body), stop.get_token()});
    pthread_attr_t attr;
    int error = ::pthread_attr_init(&attr);
    // A size of zero leaves the platform's default stack.
    if (error == 0 && stack_bytes != 0) {
        error = ::pthread_attr_setstacksize(&attr, whole_pages(stack_bytes));
    }
    if (error == 0) {
        error = ::pthread_create(&handle_, &attr, &run, start.get());
    }
    ::pthread_attr_destroy(&attr);
    if (error != 0) {
        // The unique_ptr still owns the Start here, so the throw frees it, and running_ and stop_
        // are untouched.
        throw std::system_error(error, std::generic_category(), "a thread could not be started");
    }
    start.release();  // the thread owns it now
    // The body may already be running; its token shares the state of `stop`, so later stop
    // requests reach it.
    stop_ = std::move(stop);
    running_ = true;
}

Thread::~Thread() {
    if (running_) {
        request_stop();
        join();
    }
}

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_),
      running_(std::exchange(other.running_, false)),
      stop_(std::exchange(other.stop_, std::stop_source{std::nostopstate})) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        if (running_) {
            request_stop();
            join();
        }
        handle_ = other.handle_;
        running_ = std::exchange(other.running_, false);
        stop_ = std::exchange(other.stop_, std::stop_source{std::nostopstate});
    }
    return *this;
}

void Thread::join() {
    if (!running_) {
        throw std::system_error(EINVAL, std::generic_category(), "the thread is not joinable");
    }
    if (const int error = ::pthread_join(handle_, nullptr); error != 0) {
        throw std::system_error(error, std::generic_category(), "the thread could not be joined");
    }
    running_ = false;
}

void Thread::detach() {
    if (!running_) {
        throw std::system_error(EINVAL, std::generic_category(), "the thread is not joinable");
    }
    if (const int error = ::pthread_detach(handle_); error != 0) {
        throw std::system_error(error, std::generic_category(), "the thread could not be detached");
    }
    // From now on the destructor neither requests a stop nor joins.
    running_ = false;
}

}  // namespace velmora::core
