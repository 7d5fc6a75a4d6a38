// Sets (or removes) one environment variable for the life of the object and puts it back as it
// was afterwards. Not thread-safe: the environment is the process's own.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace orlume::testing {

class EnvironmentVariable {
 public:
  // Nothing as `value` removes the variable.
  EnvironmentVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~EnvironmentVariable() {
    if (saved_)
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace orlume::testing
