#include "OrlumeCore/OSLifecycle/ServiceControl.hpp"

namespace orlume {

std::string ServiceCommandResult::failureDescription() const {
  if (!started) return "could not be started" + (standardError.empty() ? "" : ": " + standardError);
  if (timedOut) return "timed out";
  std::string description = "exit status " + std::to_string(exitStatus);
  const size_t begin = standardError.find_first_not_of(" \t\r\n");
  if (begin != std::string::npos) {
    const size_t end = standardError.find('\n', begin);
    description += ": " + standardError.substr(begin, end == std::string::npos ? end : end - begin);
  }
  return description;
}

}  // namespace orlume
