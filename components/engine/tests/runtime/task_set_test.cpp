#include "velmora/engine/runtime/task_set.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

namespace velmora::engine {
namespace {

using namespace std::chrono_literals;

// The set's size once it stops changing, or after ten seconds of waiting for `want`.
std::size_t size_settling_at(const TaskSet& tasks, std::size_t want) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (tasks.size() != want && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    return tasks.size();
}

TEST(TaskSetTest, FinishedTasksGiveTheirThreadsBack) {
    TaskSet tasks;
    std::atomic<int> ran{0};
    for (int i = 0; i < 60; ++i) {
        tasks.spawn([&] { ++ran; });
    }
    EXPECT_EQ(size_settling_at(tasks, 0), 0u);
    EXPECT_EQ(ran.load(), 60);

    // A task still running is kept (and joined at the end); the finished ones around it are not.
    std::latch release(1);
    tasks.spawn([&] { release.wait(); });
    for (int i = 0; i < 5; ++i) {
        tasks.spawn([&] { ++ran; });
    }
    EXPECT_EQ(size_settling_at(tasks, 1), 1u);
    release.count_down();
    tasks.join_all();
    EXPECT_EQ(tasks.size(), 0u);
    EXPECT_EQ(ran.load(), 65);
}

TEST(TaskSetTest, JoinAllWaitsForTasksSpawnedByTasks) {
    std::atomic<int> ran{0};
    {
        TaskSet tasks;
        tasks.spawn([&] {
            std::this_thread::sleep_for(20ms);
            tasks.spawn([&] {
                std::this_thread::sleep_for(20ms);
                ++ran;
            });
            ++ran;
        });
        tasks.join_all();
        EXPECT_EQ(ran.load(), 2);
    }
}

}  // namespace
}  // namespace velmora::engine
