#include "OrlumeCore/Governance/ProcessHeap.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// The hand-back comes when the daemon has grown, counted from the least it was since the last
// one, never on a beat alone.
TEST(ProcessHeap, HandsBackOnceTheResidentSizeHasGrown) {
  ProcessHeap::GrowthTrigger trigger(10);
  const struct {
    int64_t resident;
    bool due;
    int64_t afterHandBack;  // what the hand-back left, when due
  } beats[] = {
      {0, false, 0},      // unknown
      {100, false, 0},    // the first size known: nothing grown yet
      {100, false, 0},    // at rest, never
      {109, false, 0},
      {95, false, 0},     // shrank by itself: growth counts from here
      {104, false, 0},
      {105, true, 98},    // grown by 10 over 95
      {107, false, 0},    // counted from what the hand-back left
      {108, true, 108},   // a hand-back that returned nothing still moves the count on
      {117, false, 0},
      {118, true, 110},
  };
  for (size_t i = 0; i < std::size(beats); ++i) {
    const bool due = trigger.due(beats[i].resident);
    EXPECT_EQ(due, beats[i].due) << "beat " << i;
    if (due) trigger.handedBack(beats[i].afterHandBack);
  }
  EXPECT_THROW(ProcessHeap::GrowthTrigger(0), std::invalid_argument);
}

// The allocator's own report: one "<heap nr=" element per arena.
size_t arenaCount() {
  char* text = nullptr;
  size_t size = 0;
  FILE* report = open_memstream(&text, &size);
  malloc_info(0, report);
  std::fclose(report);
  const std::string xml(text, size);
  std::free(text);
  size_t count = 0;
  for (size_t at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1)) ++count;
  return count;
}

// Threads that allocate while others hold their blocks share the arenas there are once the
// limit is reached, instead of each getting one of its own.
TEST(ProcessHeap, TunedThreadsShareTheLimitedArenas) {
  ASSERT_TRUE(ProcessHeap::tuneForResidentProcess(ProcessHeap::Tuning{.arenas = 2}));
  if (arenaCount() > 2) GTEST_SKIP() << "earlier tests of this process made more arenas than the limit";
  constexpr int kThreads = 8;
  std::vector<void*> held(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&held, i] { held[i] = allocate(4096); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(arenaCount(), 2u);
  for (void* block : held) release(block);
}

// The resident size without allocating: a block allocated above the one under test would keep
// the arena's top from shrinking.
int64_t residentWithoutAllocating() {
  char text[128] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  long long size = 0;
  long long resident = 0;
  if (std::sscanf(text, "%lld %lld", &size, &resident) != 2) return 0;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Text recognition takes and frees tens of MB on every frame. Once one large mapped block was
// freed, the allocator's own rule would keep up to twice its size free at an arena's top; tuned,
// a recognition's working space goes back as soon as it is freed, without waiting for a hand-back.
TEST(ProcessHeap, TunedArenasReturnAFreedTopAtOnce) {
  ASSERT_TRUE(ProcessHeap::tuneForResidentProcess(ProcessHeap::Tuning{}));
  int64_t inUse = 0;
  int64_t afterwards = 0;
  std::thread([&] {
    // What raises the untuned thresholds: a block of 24 MB, mapped, then freed.
    void* large = allocate(24 * kMiB);
    if (large == nullptr) return;
    std::memset(large, 1, 24 * kMiB);
    release(large);
    // A recognition's working space, freed at the arena's top: beyond what the arena keeps there,
    // it goes back.
    void* first = allocate(20 * kMiB);
    void* second = allocate(20 * kMiB);
    if (first == nullptr || second == nullptr) return;
    std::memset(first, 0x5a, 20 * kMiB);
    std::memset(second, 0x5a, 20 * kMiB);
    inUse = residentWithoutAllocating();
    release(second);
    release(first);
    afterwards = residentWithoutAllocating();
  }).join();
  ASSERT_GT(inUse, 0);
  EXPECT_LE(afterwards, inUse - static_cast<int64_t>(16 * kMiB)) << "resident " << inUse << " then " << afterwards;
}

TEST(ProcessHeap, ResidentBytesIsThisProcesssSize) {
  const int64_t resident = ProcessHeap::residentBytes();
  EXPECT_GT(resident, 0);
  std::vector<char> touched(16 * kMiB, 1);
  EXPECT_GE(ProcessHeap::residentBytes(), resident + static_cast<int64_t>(8 * kMiB));
}

}  // namespace
}  // namespace orlume
