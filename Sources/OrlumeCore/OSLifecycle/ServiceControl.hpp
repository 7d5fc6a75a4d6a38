// The seam between the daemon lifecycle and the user's service manager: one command of the
// manager's control tool (on Linux `systemctl --user <arguments>`) and what it answered.
// Implementations keep no state between calls and may be called from any thread.
#pragma once

#include <string>
#include <vector>

namespace orlume {

struct ServiceCommandResult {
  bool started = false;   // false: the tool could not be run at all
  bool timedOut = false;  // the tool ran past its time limit and was killed
  int exitStatus = -1;    // the tool's exit status; -1 when it did not exit normally
  std::string standardOutput;
  std::string standardError;

  bool succeeded() const noexcept { return started && !timedOut && exitStatus == 0; }
  // A one-line account of a failure, for error texts: "exit status 1: <first error line>".
  std::string failureDescription() const;
};

class ServiceControl {
 public:
  ServiceControl() = default;
  virtual ~ServiceControl() = default;
  ServiceControl(const ServiceControl&) = delete;
  ServiceControl& operator=(const ServiceControl&) = delete;

  // Runs the control tool with `arguments` (passed as they are, never through a shell), waits
  // for it up to the implementation's time limit and returns its outcome. Never throws: a tool
  // that cannot be started or that hangs is reported in the result.
  virtual ServiceCommandResult run(const std::vector<std::string>& arguments) const = 0;
};

}  // namespace orlume
