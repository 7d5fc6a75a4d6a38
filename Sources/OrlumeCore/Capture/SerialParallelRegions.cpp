#include "OrlumeCore/Capture/SerialParallelRegions.hpp"

#include <dlfcn.h>

// The OpenMP runtime's entry points that tesseract calls are defined here too; the program's own
// definitions come first when the dynamic linker binds tesseract's calls. Inside a scope they run
// the region's body on the calling thread; elsewhere they hand the call to the runtime's own
// definition. A serial region hands out its sections one after another, as a team of one
// thread would. Only the entry points tesseract imports are covered: a parallel region, one
// of sections, and the section hand-out and end within it.

namespace orlume {
namespace {

thread_local bool serial = false;

// The sections of the serial region being run on this thread: the next one to hand out and
// how many there are (numbered from 1; 0 means none is left).
thread_local unsigned nextSection = 0;
thread_local unsigned sectionCount = 0;

template <class Function>
Function runtimeDefinition(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using RegionBody = void (*)(void*);

}  // namespace

SerialParallelRegions::SerialParallelRegions() : outer_(serial) { serial = true; }
SerialParallelRegions::~SerialParallelRegions() { serial = outer_; }
bool SerialParallelRegions::active() noexcept { return serial; }

}  // namespace orlume

extern "C" {

void GOMP_parallel(orlume::RegionBody body, void* data, unsigned threads, unsigned flags) {
  static const auto runtime =
      orlume::runtimeDefinition<void (*)(orlume::RegionBody, void*, unsigned, unsigned)>("GOMP_parallel");
  if (orlume::serial || runtime == nullptr) {
    body(data);
  } else {
    runtime(body, data, threads, flags);
  }
}

void GOMP_parallel_sections(orlume::RegionBody body, void* data, unsigned threads, unsigned count, unsigned flags) {
  static const auto runtime = orlume::runtimeDefinition<void (*)(orlume::RegionBody, void*, unsigned, unsigned, unsigned)>(
      "GOMP_parallel_sections");
  if (!orlume::serial && runtime != nullptr) {
    runtime(body, data, threads, count, flags);
    return;
  }
  // A section may open sections of its own; the outer ones go on where they were afterwards.
  const unsigned outerNext = orlume::nextSection;
  const unsigned outerCount = orlume::sectionCount;
  orlume::nextSection = 1;
  orlume::sectionCount = count;
  body(data);
  orlume::nextSection = outerNext;
  orlume::sectionCount = outerCount;
}

unsigned GOMP_sections_next() {
  static const auto runtime = orlume::runtimeDefinition<unsigned (*)()>("GOMP_sections_next");
  if (!orlume::serial && runtime != nullptr) return runtime();
  return orlume::nextSection <= orlume::sectionCount ? orlume::nextSection++ : 0;
}

void GOMP_sections_end_nowait() {
  static const auto runtime = orlume::runtimeDefinition<void (*)()>("GOMP_sections_end_nowait");
  if (!orlume::serial && runtime != nullptr) runtime();
}

}  // extern "C"
