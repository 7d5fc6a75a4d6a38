// A settable nanosecond clock for tests; safe to read and advance from several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace orlume::testing {

class FakeClock {
 public:
  explicit FakeClock(int64_t start = 1'000'000'000'000) : now_(start) {}

  int64_t now() const { return now_.load(); }
  void set(int64_t value) { now_.store(value); }
  void advance(int64_t nanos) { now_.fetch_add(nanos); }

  // A clock function reading this object; the object must outlive it.
  std::function<int64_t()> function() {
    return [this] { return now_.load(); };
  }

 private:
  std::atomic<int64_t> now_;
};

}  // namespace orlume::testing
