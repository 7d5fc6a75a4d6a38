// The resident daemon's claim on the user's store: an advisory lock (flock) on a file beside
// the database (not in the state folder, so that daemons with different state folders still
// exclude each other), held from boot to the end of the process. The kernel drops it when the
// process ends, however it ends, so a stale file never blocks a later start. Commands ask
// whether it is held before they would start a second daemon or rewrite the database under a
// running one.
#pragma once

#include <filesystem>
#include <optional>

#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::daemon {

class DaemonInstanceLock {
 public:
  static constexpr const char* lockFilename = "orlumed.lock";

  // Beside the user's default database: <data home>/cc.zunt.orlume/orlumed.lock. Throws
  // XdgDirectories::Error.
  static std::filesystem::path location(const XdgDirectories& directories);
  // The claim on the database at `databaseURL`: "orlumed.lock" in its folder.
  static std::filesystem::path besideDatabase(const std::filesystem::path& databaseURL);

  // Takes the lock, creating the file (mode 0600) and its folder when needed. Nothing when
  // another process holds it. Throws std::system_error when the file cannot be opened.
  static std::optional<DaemonInstanceLock> acquire(const std::filesystem::path& url);

  // Whether some process holds the lock now, this one included through another acquire. A
  // missing or unreadable file counts as not held.
  static bool isHeld(const std::filesystem::path& url) noexcept;

  DaemonInstanceLock(DaemonInstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DaemonInstanceLock& operator=(DaemonInstanceLock&& other) noexcept;
  DaemonInstanceLock(const DaemonInstanceLock&) = delete;
  DaemonInstanceLock& operator=(const DaemonInstanceLock&) = delete;
  ~DaemonInstanceLock();

 private:
  explicit DaemonInstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace orlume::daemon
