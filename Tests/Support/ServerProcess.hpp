// A server a test starts for itself (Xvfb, a private bus, a private sound server): spawned with
// an argument vector in a process group of its own, and killed with everything it started
// (the whole group) when the object goes, whatever way the test ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orlume::testing {

class ServerProcess {
 public:
  struct Options {
    std::vector<std::string> arguments;                // arguments[0] is looked up on PATH
    std::map<std::string, std::string> environment;    // added to (or replacing) this process's
    std::optional<std::string> outputFile;             // standard output and error go here (else /dev/null)
    int reportFd = -1;                                 // this descriptor number in the child is a pipe
                                                       // whose first line readLine() returns
  };

  explicit ServerProcess(Options options);  // throws std::runtime_error when it cannot start
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The first line the server writes to its report descriptor, without the line feed; nothing
  // when it writes none within `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);

  // Kills the process group and reaps the server. Idempotent.
  void stop();

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int reportRead_ = -1;
};

// Polls `predicate` until it holds or `timeout` passes; returns its last answer.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

// Runs a program to completion (argument vector, extra environment); returns its exit status,
// or -1 when it could not run.
int runProgram(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {});

}  // namespace orlume::testing
