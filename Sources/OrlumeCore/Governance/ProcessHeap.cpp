#include "OrlumeCore/Governance/ProcessHeap.hpp"

#include <malloc.h>
#include <unistd.h>

#include <fstream>

namespace orlume {

bool ProcessHeap::tuneForResidentProcess(const Tuning& tuning) {
  bool applied = mallopt(M_ARENA_MAX, tuning.arenas) == 1;
  applied = mallopt(M_MMAP_THRESHOLD, tuning.mapAboveBytes) == 1 && applied;
  applied = mallopt(M_TRIM_THRESHOLD, tuning.trimAboveBytes) == 1 && applied;
  applied = mallopt(M_TOP_PAD, tuning.keepAtTopBytes) == 1 && applied;
  return applied;
}

ProcessHeap::HandBack ProcessHeap::returnFreePages() {
  HandBack handBack;
  handBack.residentBeforeBytes = residentBytes();
  malloc_trim(0);
  handBack.residentAfterBytes = residentBytes();
  return handBack;
}

int64_t ProcessHeap::residentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t sizePages = 0;
  int64_t residentPages = 0;
  if (!(statm >> sizePages >> residentPages)) return 0;
  return residentPages * static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace orlume
