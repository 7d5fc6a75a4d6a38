// While an object of this type lives on a thread, the OpenMP parallel regions that tesseract
// opens on that thread run inline, without a team. Tesseract opens a region for every time step
// of its networks; even a team of one thread pays a barrier with a futex wake-up at each region's
// end, which cost about a third of the recognition's CPU. Regions on other threads, and
// regions of other libraries outside such a scope, go to the OpenMP runtime as usual.
// Not copyable; scopes nest.
#pragma once

namespace orlume {

class SerialParallelRegions {
 public:
  SerialParallelRegions();
  ~SerialParallelRegions();
  SerialParallelRegions(const SerialParallelRegions&) = delete;
  SerialParallelRegions& operator=(const SerialParallelRegions&) = delete;

  // Whether the calling thread is inside such a scope.
  static bool active() noexcept;

 private:
  bool outer_;
};

}  // namespace orlume
