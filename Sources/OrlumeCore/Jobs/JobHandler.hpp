// What a job worker runs: one handler serves every job of one type. Handlers are called from
// the worker owner's thread, one job at a time per worker.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "OrlumeCore/Jobs/Job.hpp"

namespace orlume {

class JobHandler {
 public:
  virtual ~JobHandler() = default;

  // Does the work of a claimed job (state running, attempts counting this claim). Returning means
  // done; throwing records a failure, or a postponement for a PostponableJobError that says so.
  // The same job may arrive again after a failure, a postponement or a lost lease.
  virtual void handle(const Job& job) = 0;

  // How many claimed jobs of this handler's type a worker may hold at once and hand over
  // together (handleBatch). Short jobs gain from it: their claims, their completions and the
  // handler's own writes then cost one transaction per batch instead of one each. 1, the
  // default, for jobs long enough that a job waiting in a batch could outlive its lease.
  virtual int64_t batchSize() const { return 1; }

  // Does the work of several claimed jobs, in order; for each, nothing (done) or the error that
  // handle() would have thrown for it. By default each job goes through handle().
  virtual std::vector<std::exception_ptr> handleBatch(const std::vector<Job>& jobs);
};

// Mixed into an error type whose cases may mean "cannot run now, try later" rather than
// "failed". Such a postponement gives the attempt back, so it never parks a job.
class PostponableJobError {
 public:
  virtual ~PostponableJobError() = default;
  virtual bool isPostponement() const = 0;
};

// The text stored in last_error for a handler's error: the error's description (what()), which
// for errors without a sentence of their own is the bare case name, e.g. "governorPostponed".
std::string jobErrorText(const std::exception& error);

}  // namespace orlume
