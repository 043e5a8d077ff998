#include "shell/main_thread.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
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

}  // namespace
}  // namespace velmora::desktop
