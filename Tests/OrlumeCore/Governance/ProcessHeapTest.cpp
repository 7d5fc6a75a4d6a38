#include "OrlumeCore/Governance/ProcessHeap.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace orlume {
namespace {

constexpr size_t kMiB = 1024 * 1024;

// Called through volatile pointers, so the compiler cannot drop an allocation it sees freed.
void* (*volatile allocate)(size_t) = std::malloc;
void (*volatile release)(void*) = std::free;

// A thread's freed blocks below one it still holds: the arena cannot shrink from its top, so the
// pages stay resident until they are handed back.
TEST(ProcessHeap, HandsBackTheFreeSpaceBelowALiveBlock) {
  std::thread([] {
    constexpr size_t kBlock = 64 * 1024;
    std::vector<void*> blocks;
    for (size_t i = 0; i < 64 * kMiB / kBlock; ++i) {
      void* block = allocate(kBlock);
      ASSERT_NE(block, nullptr);
      std::memset(block, 0x5a, kBlock);
      blocks.push_back(block);
    }
    for (size_t i = 0; i + 1 < blocks.size(); ++i) release(blocks[i]);

    const ProcessHeap::HandBack handBack = ProcessHeap::returnFreePages();
    EXPECT_GT(handBack.residentBeforeBytes, 0);
    EXPECT_GE(handBack.returnedBytes(), static_cast<int64_t>(32 * kMiB));
    release(blocks.back());
  }).join();
}

TEST(ProcessHeap, ResidentBytesIsThisProcesssSize) {
  const int64_t resident = ProcessHeap::residentBytes();
  EXPECT_GT(resident, 0);
  std::vector<char> touched(16 * kMiB, 1);
  EXPECT_GE(ProcessHeap::residentBytes(), resident + static_cast<int64_t>(8 * kMiB));
}

}  // namespace
}  // namespace orlume
