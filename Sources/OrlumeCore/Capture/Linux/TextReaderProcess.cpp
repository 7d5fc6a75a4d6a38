#include "OrlumeCore/Capture/Linux/TextReaderProcess.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

extern char** environ;

namespace orlume {
namespace {

namespace wire = recognitionwire;

constexpr const char* readerProgramName = "orlume-ocr";

std::chrono::nanoseconds cpuClockNow(clockid_t clock) {
  timespec ts{};
  if (::clock_gettime(clock, &ts) != 0) return std::chrono::nanoseconds::min();
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

bool sendAll(int socket, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t put = ::send(socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += static_cast<size_t>(put);
  }
  return true;
}

// Reads what the socket has into `buffer`; false at its end.
bool receiveSome(int socket, std::vector<uint8_t>& buffer) {
  uint8_t chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer.insert(buffer.end(), chunk, chunk + got);
    return true;
  }
}

// The frame at the start of `buffer` once all of it has come.
std::optional<std::vector<uint8_t>> wholeFrame(const std::vector<uint8_t>& buffer) {
  const std::optional<size_t> length = wire::frameLength(buffer);
  if (!length || buffer.size() < *length) return std::nullopt;
  return std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*length));
}

}  // namespace

std::filesystem::path TextReaderProcess::besideThisProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path() : self.parent_path()) / readerProgramName;
}

TextReaderProcess::TextReaderProcess(const std::filesystem::path& program, const std::string& language,
                                     const std::optional<std::filesystem::path>& dataPath) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw Error(Error::Code::cannotStart, std::string("the text reader's socket could not be made: ") + std::strerror(errno));
  }
  socket_ = ends[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  // Nothing else of ours (the database, the display's connection) is the reader's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<std::string> arguments{program.string(), language};
  if (dataPath) arguments.push_back(dataPath->string());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(socket_);
    socket_ = -1;
    pid_ = -1;
    gone_ = true;
    throw Error(Error::Code::cannotStart,
                "the text reader " + program.string() + " could not be started: " + std::strerror(spawned));
  }
  std::vector<uint8_t> buffer;
  std::optional<std::vector<uint8_t>> frame;
  try {
    while (!(frame = wholeFrame(buffer))) {
      if (!receiveSome(socket_, buffer)) break;
    }
  } catch (const wire::WireError&) {
    frame.reset();
  }
  std::optional<wire::Ready> ready;
  if (frame) {
    try {
      ready = wire::decodeReady(*frame);
    } catch (const wire::WireError&) {
    }
  }
  if (ready && ready->loaded) return;
  kill();
  reap();
  const std::string how = howItEnded();
  ::close(socket_);
  socket_ = -1;
  if (ready) throw Error(Error::Code::modelUnavailable, ready->problem);
  throw Error(Error::Code::cannotStart, "the text reader " + program.string() + " " + how + " before its model loaded");
}

TextReaderProcess::~TextReaderProcess() {
  if (pid_ > 0 && !reaped_) {
    // Closing its input would let it end by itself after the page it may still be reading; a
    // picture of fine ink takes minutes, so it ends now.
    kill();
    reap();
  }
  if (socket_ >= 0) ::close(socket_);
}

void TextReaderProcess::kill() {
  killed_ = true;
  gone_ = true;
  // Reaped only by its owner, after the reading it may be waiting for: until then the process id
  // stays this process's, whoever calls.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void TextReaderProcess::reap() {
  if (reaped_ || pid_ <= 0) return;
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

std::string TextReaderProcess::howItEnded() {
  if (!reaped_) return "stopped answering";
  if (WIFSIGNALED(status_)) {
    const int signal = WTERMSIG(status_);
    const char* name = ::sigdescr_np(signal);
    return "ended by signal " + std::to_string(signal) + (name ? " (" + std::string(name) + ")" : std::string());
  }
  if (WIFEXITED(status_)) return "ended with status " + std::to_string(WEXITSTATUS(status_));
  return "ended";
}

std::chrono::nanoseconds TextReaderProcess::processorTime() const {
  clockid_t clock;
  if (::clock_getcpuclockid(pid_, &clock) != 0) return std::chrono::nanoseconds::min();
  return cpuClockNow(clock);
}

TextReaderProcess::Reading TextReaderProcess::read(const wire::Request& request, std::chrono::nanoseconds workBound) {
  Reading reading;
  const auto endAs = [&](Reading::End end, std::string why = {}) {
    gone_ = true;
    if (end != Reading::End::read) ::kill(pid_, SIGKILL);
    reap();
    reading.end = killed_.load() && end != Reading::End::overBound ? Reading::End::killed : end;
    reading.why = why.empty() ? howItEnded() : std::move(why);
    return reading;
  };
  if (gone_) return endAs(Reading::End::killed);
  const std::chrono::nanoseconds started = processorTime();
  const auto workSoFar = [&] {
    const std::chrono::nanoseconds now = processorTime();
    if (now != std::chrono::nanoseconds::min() && started != std::chrono::nanoseconds::min()) reading.work = now - started;
    return reading.work;
  };
  if (!sendAll(socket_, wire::encode(request))) return endAs(Reading::End::ended);
  std::vector<uint8_t> buffer;
  for (;;) {
    std::optional<std::vector<uint8_t>> frame;
    try {
      frame = wholeFrame(buffer);
    } catch (const wire::WireError& error) {
      return endAs(Reading::End::ended, error.what());
    }
    if (frame) {
      workSoFar();
      try {
        reading.page = wire::decodePage(*frame);
      } catch (const wire::WireError& error) {
        return endAs(Reading::End::ended, error.what());
      }
      reading.end = Reading::End::read;
      return reading;
    }
    const std::chrono::nanoseconds left = workBound - workSoFar();
    if (left <= std::chrono::nanoseconds::zero()) return endAs(Reading::End::overBound);
    // The reader runs on one thread, so its processor time grows no faster than the wall clock:
    // waiting as long as its work has left cannot overrun the bound, and a busy machine only
    // makes the wait longer.
    pollfd watched{socket_, POLLIN, 0};
    const int waitMs = static_cast<int>(std::min<int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, 60'000));
    const int ready = ::poll(&watched, 1, waitMs);
    if (ready < 0 && errno != EINTR) return endAs(Reading::End::ended, std::string("poll failed: ") + std::strerror(errno));
    if (ready > 0 && !receiveSome(socket_, buffer)) return endAs(Reading::End::ended);
  }
}

}  // namespace orlume
