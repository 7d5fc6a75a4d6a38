#include "OrlumeCore/Capture/SerialParallelRegions.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

extern "C" {
void GOMP_parallel(void (*body)(void*), void* data, unsigned threads, unsigned flags);
void GOMP_parallel_sections(void (*body)(void*), void* data, unsigned threads, unsigned count, unsigned flags);
unsigned GOMP_sections_next();
void GOMP_sections_end_nowait();
}

namespace orlume {
namespace {

struct Runs {
  std::atomic<int> count{0};
  std::atomic<bool> elsewhere{false};
  std::thread::id caller = std::this_thread::get_id();
};

void countRun(void* data) {
  auto* runs = static_cast<Runs*>(data);
  ++runs->count;
  if (std::this_thread::get_id() != runs->caller) runs->elsewhere = true;
}

class SerialParallelRegionsTest : public ::testing::Test {
 protected:
  // The product loads the OpenMP runtime with tesseract; this test program may not, so it loads
  // it before any region is opened.
  static void SetUpTestSuite() { runtime_ = ::dlopen("libgomp.so.1", RTLD_NOW | RTLD_GLOBAL); }
  static void* runtime_;
};

void* SerialParallelRegionsTest::runtime_ = nullptr;

TEST_F(SerialParallelRegionsTest, ARegionRunsOnceOnTheCallingThreadInsideAScopeAndAsATeamOutside) {
  ASSERT_NE(runtime_, nullptr) << "no OpenMP runtime";
  {
    const SerialParallelRegions serial;
    EXPECT_TRUE(SerialParallelRegions::active());
    Runs runs;
    GOMP_parallel(countRun, &runs, 4, 0);
    EXPECT_EQ(runs.count, 1);
    EXPECT_FALSE(runs.elsewhere);
  }
  EXPECT_FALSE(SerialParallelRegions::active());
  // Outside a scope the runtime's own team runs the body on every one of its threads.
  Runs runs;
  GOMP_parallel(countRun, &runs, 3, 0);
  EXPECT_EQ(runs.count, 3);
}

// The dynamic linker binds tesseract's calls to the program's own entry points only when the
// program exports them; otherwise every region goes to the runtime, scope or not.
TEST_F(SerialParallelRegionsTest, TheProgramExportsItsEntryPointsForTesseractsCalls) {
  ASSERT_NE(runtime_, nullptr) << "no OpenMP runtime";
  const struct {
    const char* name;
    void* own;
  } entries[] = {
      {"GOMP_parallel", reinterpret_cast<void*>(&GOMP_parallel)},
      {"GOMP_parallel_sections", reinterpret_cast<void*>(&GOMP_parallel_sections)},
      {"GOMP_sections_next", reinterpret_cast<void*>(&GOMP_sections_next)},
      {"GOMP_sections_end_nowait", reinterpret_cast<void*>(&GOMP_sections_end_nowait)},
  };
  for (const auto& entry : entries) {
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, entry.name), entry.own) << entry.name;
  }
}

TEST_F(SerialParallelRegionsTest, ScopesNestAndEndWithTheirOwnThread) {
  const SerialParallelRegions outer;
  {
    const SerialParallelRegions inner;
  }
  EXPECT_TRUE(SerialParallelRegions::active());
  bool activeElsewhere = true;
  std::thread([&] { activeElsewhere = SerialParallelRegions::active(); }).join();
  EXPECT_FALSE(activeElsewhere);
}

// Records the sections handed out; section 2 of the outer region opens two sections of its own.
struct Sections {
  std::vector<int> taken;
  int depth = 0;
};

void takeSections(void* data) {
  auto* sections = static_cast<Sections*>(data);
  const int level = sections->depth;
  for (unsigned section = GOMP_sections_next(); section != 0; section = GOMP_sections_next()) {
    sections->taken.push_back(level * 10 + static_cast<int>(section));
    if (level == 0 && section == 2) {
      sections->depth = 1;
      GOMP_parallel_sections(takeSections, sections, 2, 2, 0);
      sections->depth = 0;
    }
  }
  GOMP_sections_end_nowait();
}

TEST_F(SerialParallelRegionsTest, SectionsAreHandedOutInOrderAndNestedOnesLeaveTheOuterOnesGoingOn) {
  const SerialParallelRegions serial;
  Sections sections;
  GOMP_parallel_sections(takeSections, &sections, 4, 3, 0);
  EXPECT_EQ(sections.taken, (std::vector<int>{1, 2, 11, 12, 3}));
}

}  // namespace
}  // namespace orlume
