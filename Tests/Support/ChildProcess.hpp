// A program started by a test without a shell: argument vector, explicit environment, optional
// pipes to its standard input and from its standard output. The child is killed if the test
// process dies, and the destructor stops and reaps it, so a failing test leaves nothing behind.
// Not thread-safe: one owner drives it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlume::testing {

class ChildProcess {
 public:
  using Environment = std::map<std::string, std::string>;

  struct Options {
    std::vector<std::string> arguments;  // arguments[0] is the program (looked up in PATH)
    Environment environment;
    bool pipeStandardInput = false;
    bool pipeStandardOutput = false;  // otherwise it goes to the test's own output
    // When set, standard error is written to this file (created or emptied) for the test to read.
    std::string standardErrorFile{};
  };

  // Throws std::runtime_error when the program cannot be started.
  explicit ChildProcess(Options options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // This process's environment, for callers that change a few variables.
  static Environment currentEnvironment();
  // The running test program itself, for tests that need a second process of their own.
  static std::string currentExecutable();

  pid_t pid() const noexcept { return pid_; }

  // Throws std::runtime_error when the pipe is closed or broken.
  void writeStandardInput(std::string_view text);
  void closeStandardInput();
  // One line of standard output without its newline; nothing when the child closed its output
  // or the deadline passed first.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);

  // Waits for the child to end and returns its exit status (128 + signal when killed).
  int wait();
  // SIGTERM, then SIGKILL when it has not ended within `grace`; reaps it. Idempotent.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};

}  // namespace orlume::testing
