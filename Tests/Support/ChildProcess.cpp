#include "Support/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orlume::testing {

namespace {

void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildProcess::Environment ChildProcess::currentEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

std::string ChildProcess::currentExecutable() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) throw std::runtime_error("cannot read /proc/self/exe");
  path.resize(static_cast<size_t>(n));
  return path;
}

ChildProcess::ChildProcess(Options options) {
  if (options.arguments.empty()) throw std::invalid_argument("no program to start");
  // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
  std::vector<char*> argv;
  for (auto& argument : options.arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries;
  for (const auto& [name, value] : options.environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> candidates;
  const std::string& program = options.arguments.front();
  if (program.find('/') != std::string::npos) {
    candidates.push_back(program);
  } else {
    const auto path = options.environment.count("PATH") ? options.environment.at("PATH") : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
      const size_t end = std::min(path.find(':', start), path.size());
      if (end > start) candidates.push_back(path.substr(start, end - start) + "/" + program);
      start = end + 1;
    }
  }

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, execPipe[2] = {-1, -1};
  if ((options.pipeStandardInput && ::pipe2(inPipe, O_CLOEXEC) != 0) ||
      (options.pipeStandardOutput && ::pipe2(outPipe, O_CLOEXEC) != 0) || ::pipe2(execPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  int errFd = -1;
  if (!options.standardErrorFile.empty()) {
    errFd = ::open(options.standardErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errFd < 0) throw std::runtime_error(options.standardErrorFile + ": " + std::strerror(errno));
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // Dies with the test, whatever way the test ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    if (inPipe[0] >= 0) ::dup2(inPipe[0], STDIN_FILENO);
    if (outPipe[1] >= 0) ::dup2(outPipe[1], STDOUT_FILENO);
    if (errFd >= 0) ::dup2(errFd, STDERR_FILENO);
    for (auto& candidate : candidates) ::execve(candidate.c_str(), argv.data(), envp.data());
    const int error = errno;
    (void)!::write(execPipe[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(execPipe[1]);
  if (errFd >= 0) ::close(errFd);
  if (inPipe[0] >= 0) ::close(inPipe[0]);
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  stdinFd_ = inPipe[1];
  stdoutFd_ = outPipe[0];
  int execError = 0;
  ssize_t n;
  do {
    n = ::read(execPipe[0], &execError, sizeof execError);
  } while (n < 0 && errno == EINTR);
  ::close(execPipe[0]);
  if (n == static_cast<ssize_t>(sizeof execError)) {
    wait();
    closeQuietly(stdinFd_);
    closeQuietly(stdoutFd_);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(execError));
  }
}

ChildProcess::~ChildProcess() {
  stop();
  closeQuietly(stdinFd_);
  closeQuietly(stdoutFd_);
}

void ChildProcess::writeStandardInput(std::string_view text) {
  if (stdinFd_ < 0) throw std::runtime_error("standard input is not a pipe or already closed");
  while (!text.empty()) {
    const ssize_t n = ::write(stdinFd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("writing to the child: ") + std::strerror(errno));
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void ChildProcess::closeStandardInput() { closeQuietly(stdinFd_); }

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    if (stdoutFd_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd descriptor{stdoutFd_, POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[512];
    const ssize_t n = ::read(stdoutFd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closeQuietly(stdoutFd_);
      continue;
    }
    buffered_.append(chunk, static_cast<size_t>(n));
  }
}

int ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  status_ = decodeStatus(status);
  return *status_;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (status_ || pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = decodeStatus(status);
      return;
    }
    if (done < 0 && errno != EINTR) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  wait();
}

}  // namespace orlume::testing
