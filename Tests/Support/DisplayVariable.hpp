// Points the process's X clients at another display for the life of the object: DISPLAY is set
// and put back as it was afterwards. Not thread-safe: the environment is the process's own.
#pragma once

#include <string>

#include "Support/EnvironmentVariable.hpp"

namespace orlume::testing {

class DisplayVariable {
 public:
  explicit DisplayVariable(const std::string& display) : variable_("DISPLAY", display) {}

 private:
  EnvironmentVariable variable_;
};

}  // namespace orlume::testing
