#include "orlume/AppCore/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"

namespace orlume::app {

namespace fs = std::filesystem;

// The daemon tells a running app by this lock when the app left no window flag.
static_assert(std::string_view(InstanceLock::fileName) == OwnWindowsFlag::appLockFileName);

std::optional<fs::path> InstanceLock::runtimeFolder(const XdgDirectories& directories, std::string* why) {
  const auto fail = [why](std::string reason) -> std::optional<fs::path> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  fs::path folder;
  try {
    // The daemon looks for the app's window flag in the same folder.
    folder = OwnWindowsFlag::folder(directories);
  } catch (const std::exception& error) {
    return fail(std::string("no runtime folder can be named: ") + error.what());
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail("cannot create " + folder.string() + ": " + error.message());
  // A folder someone else made (or a link to one) is not private, whatever its mode says.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail("cannot read " + folder.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return fail(folder.string() + " is not a folder");
  if (info.st_uid != ::geteuid()) return fail(folder.string() + " belongs to another user");
  // A folder already private is used as it is, even where it cannot be changed (read-only).
  if ((info.st_mode & 07777) != 0700) {
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) return fail("cannot make " + folder.string() + " private: " + error.message());
  }
  return folder;
}

std::optional<InstanceLock> InstanceLock::tryAcquire(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A lock needs no write: in a folder made read-only after an app left the file there, the
  // file is locked as it is.
  if (fd < 0 && (errno == EROFS || errno == EACCES)) {
    const int why = errno;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) errno = why;
  }
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    ::close(fd);
    if (why == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(why, std::generic_category(), "cannot lock " + path.string());
  }
  return InstanceLock(fd);
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orlume::app
