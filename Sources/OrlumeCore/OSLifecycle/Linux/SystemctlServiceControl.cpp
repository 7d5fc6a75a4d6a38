#include "OrlumeCore/OSLifecycle/Linux/SystemctlServiceControl.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace orlume {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  bool ok() const { return read >= 0; }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

int remainingMs(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Kills the child's whole process group and reaps the child.
void killAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ServiceCommandResult SystemctlServiceControl::run(const std::vector<std::string>& arguments) const {
  ServiceCommandResult result;
  Pipe out;
  Pipe err;
  if (!out.ok() || !err.ok()) {
    result.standardError = std::string("cannot create pipes: ") + std::strerror(errno);
    return result;
  }

  std::vector<std::string> argv{options_.program};
  argv.insert(argv.end(), options_.leadingArguments.begin(), options_.leadingArguments.end());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a hung tool and anything it started can be killed together.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);

  pid_t pid = 0;
  const int spawnError = options_.program.find('/') == std::string::npos
                             ? ::posix_spawnp(&pid, options_.program.c_str(), &actions, &attributes,
                                              pointers.data(), environ)
                             : ::posix_spawn(&pid, options_.program.c_str(), &actions, &attributes,
                                             pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  out.closeWrite();
  err.closeWrite();
  if (spawnError != 0) {
    result.standardError = options_.program + ": " + std::strerror(spawnError);
    return result;
  }
  result.started = true;

  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(options_.timeoutMs);
  std::string* sinks[2] = {&result.standardOutput, &result.standardError};
  Pipe* pipes[2] = {&out, &err};
  char buffer[4096];
  while (out.read >= 0 || err.read >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (pipes[i]->read < 0) continue;
      fds[count] = {pipes[i]->read, POLLIN, 0};
      which[count++] = i;
    }
    const int timeout = remainingMs(deadline);
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      result.timedOut = true;
      killAndReap(pid);
      return result;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Pipe& pipe = *pipes[which[i]];
      const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pipe.closeRead();
        continue;
      }
      std::string& sink = *sinks[which[i]];
      const size_t room = options_.maxOutputBytes - std::min(options_.maxOutputBytes, sink.size());
      sink.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
  }

  // Both streams are closed; the tool normally exits at once, but a tool that closed its
  // streams and lingers still gets only the time that is left.
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return result;
    }
    if (done < 0 && errno != EINTR) return result;
    if (remainingMs(deadline) == 0) {
      result.timedOut = true;
      killAndReap(pid);
      return result;
    }
    ::usleep(5'000);
  }
}

std::shared_ptr<const ServiceControl> makeSystemServiceControl() {
  return std::make_shared<SystemctlServiceControl>();
}

}  // namespace orlume
