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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/task_pool.hpp"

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
// many wait at once. What they wait in is shared with them: a pool's thread may still be inside
// a task (woken, taking the lock again) when the test has seen what it waited for and returned,
// and a test that returns early lets every task through, also those that start later.
class Stall {
  public:
    ~Stall() { let_go(); }
    // A task that waits here.
    std::function<void()> hold() {
        return [state = state_] { state->wait(); };
    }
    // A picture of `host` that waits here.
    PictureTask picture(const std::string& host) { return PictureTask{host, {}, hold(), {}}; }
    void let_go() {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    // Waits (at most `limit`) until `ready` holds of the waiting and the finished tasks.
    bool until(const std::function<bool(std::size_t waiting, std::size_t done)>& ready,
               std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit,
                                        [&] { return ready(state_->waiting, state_->done); });
    }
    std::size_t most() {
        std::lock_guard lock(state_->mutex);
        return state_->most;
    }

  private:
    struct State {
        void wait() {
            std::unique_lock lock(mutex);
            most = std::max(most, ++waiting);
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            --waiting;
            ++done;
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::size_t waiting = 0, most = 0, done = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A count that tasks add to and a test waits on, shared with the tasks for the same reason.
class Count {
  public:
    std::function<void()> adder() {
        return [state = state_] {
            std::lock_guard lock(state->mutex);
            ++state->n;
            state->changed.notify_all();
        };
    }
    bool reaches(int n, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit, [&] { return state_->n >= n; });
    }
    int now() {
        std::lock_guard lock(state_->mutex);
        return state_->n;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int n = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST(TaskPool, CommandsRunWhileEveryPictureThreadWaitsOnTheNetwork) {
    // A page full of icons on as many hosts as it takes to hold every picture thread.
    constexpr std::size_t kPictures = 500;
    Stall stall;
    for (std::size_t i = 0; i < kPictures; ++i)
        spawn_picture_task(stall.picture("is" + std::to_string(i % 10) + ".example"));
    ASSERT_TRUE(stall.until([](std::size_t waiting, std::size_t) {
        return waiting >= kPictureThreads;
    })) << "the pictures did not start";

    Count ran;
    spawn_task(ran.adder());
    const bool answered = ran.reaches(1, std::chrono::seconds(10));
    const std::size_t most = stall.most();

    stall.let_go();
    EXPECT_TRUE(answered) << "the command waited behind the stalled pictures";
    EXPECT_EQ(most, kPictureThreads) << "pictures at once";
    // The pictures that waited their turn all run once the hosts answer.
    EXPECT_TRUE(stall.until([](std::size_t, std::size_t done) { return done == kPictures; }));
    EXPECT_TRUE(ran.reaches(1));
}

// One image host stalls with 500 pictures asked of it; a picture of another host asked after
// them all runs at once, and the stalled host never holds more than its share of the threads.
TEST(TaskPool, AStalledHostHoldsOnlyItsOwnPictures) {
    constexpr std::size_t kStalled = 500;
    Stall stall;
    for (std::size_t i = 0; i < kStalled; ++i)
        spawn_picture_task(stall.picture("slow.example"));
    ASSERT_TRUE(stall.until([](std::size_t waiting, std::size_t) {
        return waiting >= kPicturesPerHost;
    })) << "the pictures did not start";

    Count ran;
    spawn_picture_task(PictureTask{"fast.example", {}, ran.adder(), {}});
    const bool answered = ran.reaches(1, std::chrono::seconds(10));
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
        spawn_picture_task(stall.picture("busy.example"));
    ASSERT_TRUE(
        stall.until([](std::size_t waiting, std::size_t) { return waiting == kPicturesPerHost; }));
    auto page_shown = std::make_shared<std::atomic<bool>>(true);
    Count fetched, dropped;
    constexpr int kWaiting = 20;
    for (int i = 0; i < kWaiting; ++i) {
        spawn_picture_task(PictureTask{"busy.example", [page_shown] { return page_shown->load(); },
                                       fetched.adder(), dropped.adder()});
    }
    *page_shown = false;  // the page loads anew
    stall.let_go();
    EXPECT_TRUE(dropped.reaches(kWaiting)) << dropped.now() << " of " << kWaiting << " dropped";
    EXPECT_EQ(fetched.now(), 0);
    // The stalled pictures still finish in the threads of the pool.
    EXPECT_TRUE(
        stall.until([](std::size_t, std::size_t done) { return done == kPicturesPerHost; }));
}

// The end waits for the pictures being answered as no longer wanted, as for those that run: until
// they are gone, they hold the engine (whose database closes with its last reference).
TEST(TaskPool, TheEndWaitsForPicturesBeingDropped) {
    static auto* pool = new TaskPool(2, 1);  // made once, as the app's pools are
    Stall fetch;
    pool->push(fetch.picture("one.example"));  // holds the host's only place
    ASSERT_TRUE(fetch.until([](std::size_t waiting, std::size_t) { return waiting == 1; }));
    auto engine = std::make_shared<int>(0);  // stands for the engine a fetch holds
    const std::weak_ptr<int> held = engine;
    auto page_shown = std::make_shared<std::atomic<bool>>(true);
    Stall answering;  // the 404's hand-over, slow on a busy machine
    pool->push(PictureTask{"one.example", [page_shown] { return page_shown->load(); },
                           [engine] { (void)*engine; }, answering.hold()});
    engine.reset();
    *page_shown = false;  // the window closes
    fetch.let_go();       // the fetch before it ends, and its thread lets the picture go
    ASSERT_TRUE(answering.until([](std::size_t waiting, std::size_t) { return waiting == 1; }));

    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    EXPECT_FALSE(pool->end(soon)) << "the end did not wait for the picture being let go";
    EXPECT_FALSE(held.expired());
    answering.let_go();
    EXPECT_TRUE(pool->end(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_TRUE(held.expired()) << "the end came with the engine still held";
    // Once ended, a task is let go at once, never run.
    Count ran;
    pool->push(PictureTask{"two.example", {}, ran.adder(), ran.adder()});
    EXPECT_TRUE(pool->end(std::chrono::steady_clock::now()));
    EXPECT_EQ(ran.now(), 0);
}

}  // namespace
}  // namespace velmora::desktop
