#include "velmora/core/threads/free_memory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// The pages of the process that are in memory, in bytes (unused where the test is skipped).
[[maybe_unused]] long resident_bytes() {
    long size = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// 32 MB freed in blocks small enough to stay in the heap, below a block still held: free() cannot
// hand them back by shrinking the heap, only the give-back can.
TEST(FreeMemory, HandsFreedHeapPagesBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer the heap is the sanitizer's: nothing is given back";
#else
    constexpr std::size_t kBlock = 64 * 1024;
    constexpr int kBlocks = 512;
    std::vector<void*> blocks;
    for (int i = 0; i < kBlocks; ++i) {
        blocks.push_back(std::malloc(kBlock));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 1, kBlock);
    }
    void* held = std::malloc(kBlock);
    std::memset(held, 1, kBlock);
    for (void* b : blocks)
        std::free(b);
    const long before = resident_bytes();
    velmora::core::give_back_free_memory();
    const long after = resident_bytes();
    std::free(held);
    EXPECT_GT(before - after, 16L * 1024 * 1024) << "before " << before << ", after " << after;
#endif
}

}  // namespace
