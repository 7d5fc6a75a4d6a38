#include "Support/X11ConnectionTrap.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orlume::testing {

namespace {

constexpr const char* socketFolder = "/tmp/.X11-unix";
// Far above the numbers that Xvfb and desktops hand out first.
constexpr int firstNumber = 300;
constexpr int lastNumber = 600;

std::string lockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }
std::string socketPath(int number) { return std::string(socketFolder) + "/X" + std::to_string(number); }

// Takes the display's lock file the way an X server does (its pid, ten wide); false when it
// is somebody else's.
bool takeLock(int number) {
  const int fd = ::open(lockPath(number).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
  if (fd < 0) return false;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  const bool written = ::write(fd, text, static_cast<size_t>(length)) == length;
  ::close(fd);
  if (!written) ::unlink(lockPath(number).c_str());
  return written;
}

int listeningSocket(const sockaddr_un& address, socklen_t length) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

X11ConnectionTrap::X11ConnectionTrap() {
  ::mkdir(socketFolder, 01777);
  for (int number = firstNumber; number <= lastNumber && number_ < 0; ++number) {
    if (::access(socketPath(number).c_str(), F_OK) == 0 || !takeLock(number)) continue;
    const std::string path = socketPath(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The abstract name is the path after a NUL byte; clients try it first.
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    abstractSocket_ = listeningSocket(address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size()));
    if (abstractSocket_ < 0) {
      ::unlink(lockPath(number).c_str());
      continue;
    }
    std::memset(address.sun_path, 0, sizeof address.sun_path);
    std::memcpy(address.sun_path, path.data(), path.size());
    fileSocket_ = listeningSocket(address, sizeof address);
    if (fileSocket_ < 0) {
      ::close(abstractSocket_);
      abstractSocket_ = -1;
      ::unlink(lockPath(number).c_str());
      continue;
    }
    // A program under test may run as another user.
    ::chmod(path.c_str(), 0777);
    number_ = number;
  }
  if (number_ < 0) throw std::runtime_error("no free X display number for the connection trap");
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    release();
    throw std::runtime_error("the connection trap cannot make its eventfd");
  }
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

X11ConnectionTrap::~X11ConnectionTrap() {
  if (thread_.joinable()) {
    thread_.request_stop();
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    thread_.join();
  }
  release();
}

void X11ConnectionTrap::release() {
  for (int* fd : {&abstractSocket_, &fileSocket_, &wake_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (number_ >= 0) {
    ::unlink(socketPath(number_).c_str());
    ::unlink(lockPath(number_).c_str());
    number_ = -1;
  }
}

void X11ConnectionTrap::serve(std::stop_token stop) {
  pollfd fds[3] = {{abstractSocket_, POLLIN, 0}, {fileSocket_, POLLIN, 0}, {wake_, POLLIN, 0}};
  while (!stop.stop_requested()) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      while (true) {
        const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) break;
        connections_.fetch_add(1);
        ::close(client);
      }
    }
  }
}

}  // namespace orlume::testing
