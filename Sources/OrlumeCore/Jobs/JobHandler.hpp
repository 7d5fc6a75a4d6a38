// What a job worker runs: one handler serves every job of one type. Handlers are called from
// the worker owner's thread, one job at a time per worker.
#pragma once

#include <exception>
#include <string>

#include "OrlumeCore/Jobs/Job.hpp"

namespace orlume {

class JobHandler {
 public:
  virtual ~JobHandler() = default;

  // Does the work of a claimed job (state running, attempts counting this claim). Returning means
  // done; throwing records a failure, or a postponement for a PostponableJobError that says so.
  // The same job may arrive again after a failure, a postponement or a lost lease.
  virtual void handle(const Job& job) = 0;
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
