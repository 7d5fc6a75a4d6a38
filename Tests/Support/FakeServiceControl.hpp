// A service manager for tests: records every command and answers from a script of results
// keyed by the command's first argument (success with no output when nothing is scripted).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "OrlumeCore/OSLifecycle/ServiceControl.hpp"

namespace orlume::testing {

class FakeServiceControl final : public ServiceControl {
 public:
  static ServiceCommandResult success(std::string output = {}) {
    return ServiceCommandResult{true, false, 0, std::move(output), {}};
  }
  static ServiceCommandResult failure(int status, std::string error) {
    return ServiceCommandResult{true, false, status, {}, std::move(error)};
  }

  ServiceCommandResult run(const std::vector<std::string>& arguments) const override {
    std::lock_guard lock(mu_);
    calls_.push_back(arguments);
    const auto found = arguments.empty() ? results_.end() : results_.find(arguments.front());
    return found == results_.end() ? success() : found->second;
  }

  void answer(const std::string& firstArgument, ServiceCommandResult result) {
    std::lock_guard lock(mu_);
    results_[firstArgument] = std::move(result);
  }

  std::vector<std::vector<std::string>> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, ServiceCommandResult> results_;        // guarded by mu_
  mutable std::vector<std::vector<std::string>> calls_;        // guarded by mu_
};

}  // namespace orlume::testing
