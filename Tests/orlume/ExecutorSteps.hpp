// Moving a manual executor's clock the way the event loop would: after every millisecond the
// work that fell due has set going (reads, their results) runs to its end before the next
// timer, so a debounce's search finishes before a later keystroke's timer fires.
#pragma once

#include <cstdint>

#include "orlume/ManualExecutor.hpp"

namespace orlume::testing {

inline void advanceSettling(ManualExecutor& executor, int64_t ms) {
  executor.drain();
  for (int64_t i = 0; i < ms; ++i) {
    executor.advanceMs(1);
    executor.drain();
  }
}

}  // namespace orlume::testing
