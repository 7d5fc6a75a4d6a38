// Once per boot: jobs parked by a governor postponement or by a worker that had no handler for
// their type go back to pending with fresh attempts. Errors are dropped (the first counts as
// none revived; the second only loses its line). Runs on the calling thread.
#pragma once

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

void reviveParkedJobs(JobQueue& queue, const Log& log);

}  // namespace orlume::daemon
