#include "orlumed/DaemonInstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace orlume::daemon {

namespace fs = std::filesystem;

fs::path DaemonInstanceLock::location(const XdgDirectories& directories) {
  return besideDatabase(OrlumeStore::defaultDatabaseURL(directories));
}

fs::path DaemonInstanceLock::besideDatabase(const fs::path& databaseURL) {
  return databaseURL.parent_path() / lockFilename;
}

std::optional<DaemonInstanceLock> DaemonInstanceLock::acquire(const fs::path& url) {
  fs::create_directories(url.parent_path());
  // Close-on-exec: a program the daemon starts must not keep the claim alive after it.
  const int fd = ::open(url.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + url.string());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(error, std::generic_category(), "cannot lock " + url.string());
  }
  return DaemonInstanceLock(fd);
}

bool DaemonInstanceLock::isHeld(const fs::path& url) noexcept {
  const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock conflicts only with the daemon's exclusive one, so two commands asking at
  // the same moment do not see each other as a daemon.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

DaemonInstanceLock& DaemonInstanceLock::operator=(DaemonInstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DaemonInstanceLock::~DaemonInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orlume::daemon
