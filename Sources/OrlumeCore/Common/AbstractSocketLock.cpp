#include "OrlumeCore/Common/AbstractSocketLock.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>

namespace orlume {

namespace {

// Binds a new socket to `name`: its descriptor, or -1 with errno set.
int bindName(std::string_view name) {
  sockaddr_un address{};
  if (name.empty() || name.size() + 1 > sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  address.sun_family = AF_UNIX;
  address.sun_path[0] = '\0';
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int why = errno;
    ::close(fd);
    errno = why;
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<AbstractSocketLock> AbstractSocketLock::tryAcquire(std::string_view name) {
  const int fd = bindName(name);
  if (fd >= 0) return AbstractSocketLock(fd);
  if (errno == EADDRINUSE) return std::nullopt;
  throw std::system_error(errno, std::generic_category(), "cannot bind the lock's socket name");
}

std::optional<bool> AbstractSocketLock::isHeld(std::string_view name) {
  const int fd = bindName(name);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  if (errno == EADDRINUSE) return true;
  return std::nullopt;
}

AbstractSocketLock& AbstractSocketLock::operator=(AbstractSocketLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

AbstractSocketLock::~AbstractSocketLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orlume
