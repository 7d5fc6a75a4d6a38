// What can stop a background job that has the language model write something (a day's summary,
// a meeting's review): a payload it cannot read, a governor that wants the machine left alone, a
// model out of reach, a key the user removed while the job ran, or an answer with nothing usable
// in it. The first and last spend the job's attempt; the others only postpone it. what() is the bare case name, which the job
// queue stores as the job's last error. A plain value; any thread.
#pragma once

#include <stdexcept>
#include <string>

#include "OrlumeCore/Jobs/JobHandler.hpp"
#include "OrlumeCore/Search/LLMClient.hpp"

namespace orlume {

class ModelJobError : public std::runtime_error, public PostponableJobError {
 public:
  enum class Code { badPayload, governorPostponed, offline, emptyAnswer, noKey };
  explicit ModelJobError(Code code);
  Code code() const noexcept { return code_; }
  bool isPostponement() const override {
    return code_ == Code::governorPostponed || code_ == Code::offline || code_ == Code::noKey;
  }
  bool operator==(const ModelJobError& other) const { return code_ == other.code_; }

 private:
  Code code_;
};

// One model call for a job: an unreachable or timed-out model becomes ModelJobError offline, a
// key gone from its source ModelJobError noKey; every other error passes through unchanged.
std::string synthesizeForJob(const LLMClient& client, const std::string& systemPrompt, const std::string& userPrompt);

}  // namespace orlume
