// Points the process's X clients at another display for the life of the object: DISPLAY is set
// and put back as it was afterwards. Not thread-safe: the environment is the process's own.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace orlume::testing {

class DisplayVariable {
 public:
  explicit DisplayVariable(const std::string& display) {
    if (const char* value = std::getenv("DISPLAY")) saved_ = value;
    ::setenv("DISPLAY", display.c_str(), 1);
  }
  ~DisplayVariable() {
    if (saved_)
      ::setenv("DISPLAY", saved_->c_str(), 1);
    else
      ::unsetenv("DISPLAY");
  }
  DisplayVariable(const DisplayVariable&) = delete;
  DisplayVariable& operator=(const DisplayVariable&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace orlume::testing
