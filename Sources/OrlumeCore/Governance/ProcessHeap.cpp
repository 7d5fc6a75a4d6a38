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

ProcessHeap::GrowthTrigger::GrowthTrigger(int64_t growthBytes) : growthBytes_(growthBytes) {
  if (growthBytes < 1) throw std::invalid_argument("the heap's growth before a hand-back must be at least 1 byte");
}

bool ProcessHeap::GrowthTrigger::due(int64_t residentBytes) {
  if (residentBytes <= 0) return false;
  if (least_ == 0 || residentBytes < least_) least_ = residentBytes;
  return residentBytes - least_ >= growthBytes_;
}

void ProcessHeap::GrowthTrigger::handedBack(int64_t residentAfterBytes) {
  if (residentAfterBytes > 0) least_ = residentAfterBytes;
}

}  // namespace orlume
