#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "SorvikCore/FolderIndexer.hpp"
#include "SorvikCore/HeapMemory.hpp"

using namespace sorvik;

namespace {

constexpr long long MB = 1024 * 1024;

/// 96 MB in small blocks, each written to, then freed in reverse order (back into the heap's top).
[[maybe_unused]] void allocateAndFree() {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 96 * 1024; ++i) {
        blocks.push_back(std::make_unique<char[]>(1000));
        std::fill_n(blocks.back().get(), 1000, char(i));
    }
    while (!blocks.empty()) blocks.pop_back();
}

}  // namespace

// As the app runs: freed memory kept for rescans, one heap for all threads; what threads that
// ended had freed goes back to the system once asked.
TEST(HeapMemory, FreedMemoryOfEndedThreadsGoesBackWhenAsked) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer brings its own allocator";
#else
    heap::shareOneHeap();
    FolderIndexer::keepLargeBlocksInHeap();
    const long long before = heap::residentBytes();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) threads.emplace_back(allocateAndFree);
        for (std::thread& thread : threads) thread.join();
    }
    // Kept for reuse until asked.
    EXPECT_GT(heap::residentBytes() - before, 64 * MB);
    heap::returnFreePages();
    EXPECT_LT(heap::residentBytes() - before, 16 * MB);
#endif
}
