#include "orlumed/ParkedJobRevival.hpp"

#include <optional>
#include <string>

namespace orlume::daemon {

void reviveParkedJobs(JobQueue& queue, const Log& log) {
  int64_t postponed = 0;
  try {
    postponed = queue.reviveParked("governorPostponed");
  } catch (...) {
    postponed = 0;
  }
  std::optional<int64_t> typeBlind;
  try {
    typeBlind = queue.reviveParked("no handler for type");
  } catch (...) {
    typeBlind.reset();
  }
  if (postponed > 0) {
    log("job queue: revived " + std::to_string(postponed) + " job(s) parked by governor postponement (#139)");
  }
  if (typeBlind && *typeBlind > 0) {
    log("job queue: revived " + std::to_string(*typeBlind) + " job(s) parked by type-blind claims (#124 era, #139)");
  }
}

}  // namespace orlume::daemon
