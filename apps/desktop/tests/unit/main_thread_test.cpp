#include "shell/main_thread.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::desktop {
namespace {

// This process's resident memory, in bytes.
std::size_t resident_bytes() {
    std::ifstream in("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(TaskPool, TheMemoryATaskFreedIsGivenBackOnceThePoolHasNoWork) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in its quarantine";
#endif
    constexpr std::size_t kBlocks = 16'384, kBlockBytes = 4'000;  // 64 MB in heap-sized blocks
    static void* kept = nullptr;
    std::promise<std::size_t> freed;
    auto resident_after_free = freed.get_future();
    const std::size_t before = resident_bytes();
    spawn_task([&freed] {
        std::vector<void*> blocks;
        blocks.reserve(kBlocks);
        for (std::size_t i = 0; i < kBlocks; ++i) {
            blocks.push_back(std::malloc(kBlockBytes));
            std::memset(blocks.back(), 1, kBlockBytes);
        }
        // A block that lives on above them, as an answer's cached statement would, so the heap
        // cannot simply shrink from its top.
        kept = std::malloc(64);
        for (void* block : blocks)
            std::free(block);
        freed.set_value(resident_bytes());
    });
    ASSERT_EQ(resident_after_free.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const std::size_t held = resident_after_free.get();
    ASSERT_GT(held, before + kBlocks * kBlockBytes / 2) << "the freed blocks were never resident";
    std::size_t now = resident_bytes();
    for (int i = 0; i < 500 && now > before + kBlocks * kBlockBytes / 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = resident_bytes();
    }
    EXPECT_LT(now, before + kBlocks * kBlockBytes / 4)
        << "resident before " << before << ", after the free " << held << ", now " << now;
    std::free(kept);
}

// Tasks that wait until they are let go (as a fetch waits on a stalled image host), counting how
// many wait at once.
class Stall {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        most_ = std::max(most_, ++waiting_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
        ++done_;
        changed_.notify_all();
    }
    void let_go() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits (at most `limit`) until `ready` holds of the waiting and the finished tasks.
    bool until(const std::function<bool(std::size_t waiting, std::size_t done)>& ready,
               std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return ready(waiting_, done_); });
    }
    std::size_t most() {
        std::lock_guard lock(mutex_);
        return most_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::size_t waiting_ = 0, most_ = 0, done_ = 0;
};

// A picture of `host` that waits in `stall`.
PictureTask stalled_picture(const std::string& host, Stall& stall) {
    return PictureTask{host, {}, [&stall] { stall.wait(); }, {}};
}

TEST(TaskPool, CommandsRunWhileEveryPictureThreadWaitsOnTheNetwork) {
    // A page full of icons on as many hosts as it takes to hold every picture thread.
    constexpr std::size_t kPictures = 500;
    Stall stall;
    for (std::size_t i = 0; i < kPictures; ++i)
        spawn_picture_task(stalled_picture("is" + std::to_string(i % 10) + ".example", stall));
    ASSERT_TRUE(stall.until([](std::size_t waiting, std::size_t) {
        return waiting >= kPictureThreads;
    })) << "the pictures did not start";

    std::promise<void> ran;
    auto command = ran.get_future();
    spawn_task([&ran] { ran.set_value(); });
    const bool answered = command.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const std::size_t most = stall.most();

    stall.let_go();
    command.wait();
    EXPECT_TRUE(answered) << "the command waited behind the stalled pictures";
    EXPECT_EQ(most, kPictureThreads) << "pictures at once";
    // The pictures that waited their turn all run once the hosts answer.
    EXPECT_TRUE(stall.until([](std::size_t, std::size_t done) { return done == kPictures; }));
}

// One image host stalls with 500 pictures asked of it; a picture of another host asked after
// them all runs at once, and the stalled host never holds more than its share of the threads.
TEST(TaskPool, AStalledHostHoldsOnlyItsOwnPictures) {
    constexpr std::size_t kStalled = 500;
    Stall stall;
    for (std::size_t i = 0; i < kStalled; ++i)
        spawn_picture_task(stalled_picture("slow.example", stall));
    ASSERT_TRUE(stall.until([](std::size_t waiting, std::size_t) {
        return waiting >= kPicturesPerHost;
    })) << "the pictures did not start";

    std::promise<void> ran;
    auto fast = ran.get_future();
    spawn_picture_task(PictureTask{"fast.example", {}, [&ran] { ran.set_value(); }, {}});
    const bool answered = fast.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const std::size_t most = stall.most();

    stall.let_go();
    EXPECT_TRUE(answered) << "the fast host's picture waited behind the stalled host";
    EXPECT_EQ(most, kPicturesPerHost) << "pictures of the stalled host at once";
    EXPECT_TRUE(stall.until([](std::size_t, std::size_t done) { return done == kStalled; }));
}

// Pictures still waiting when the page that asked is gone are answered without their fetch.
TEST(TaskPool, PicturesNoLongerWantedAreDroppedWithoutTheirFetch) {
    Stall stall;
    for (std::size_t i = 0; i < kPicturesPerHost; ++i)
        spawn_picture_task(stalled_picture("busy.example", stall));
    ASSERT_TRUE(
        stall.until([](std::size_t waiting, std::size_t) { return waiting == kPicturesPerHost; }));
    std::atomic<bool> page_shown{true};
    std::atomic<int> fetched{0};
    std::mutex mutex;
    std::condition_variable changed;
    int dropped = 0;
    constexpr int kWaiting = 20;
    for (int i = 0; i < kWaiting; ++i) {
        spawn_picture_task(PictureTask{"busy.example", [&] { return page_shown.load(); },
                                       [&] { ++fetched; },
                                       [&] {
                                           std::lock_guard lock(mutex);
                                           ++dropped;
                                           changed.notify_all();
                                       }});
    }
    page_shown = false;  // the page loads anew
    stall.let_go();
    std::unique_lock lock(mutex);
    EXPECT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return dropped == kWaiting; }))
        << dropped << " of " << kWaiting << " dropped";
    EXPECT_EQ(fetched.load(), 0);
}

}  // namespace
}  // namespace velmora::desktop
