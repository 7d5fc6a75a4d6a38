// One app per user. The app that holds an exclusive lock on "app.lock" in the user's private
// runtime folder is the one that runs; the kernel drops the lock when that process ends, however
// it ends, so no leftover file ever blocks a later launch. Two launches at the same moment cannot
// both win, whatever the order in which they reach the app's socket. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::app {

class InstanceLock {
 public:
  static constexpr const char* fileName = "app.lock";

  // $XDG_RUNTIME_DIR/orlume (without a runtime folder, "tmp" inside the app's data folder),
  // created when missing and made private to the user (0700). Nothing when it cannot be made
  // so; `why` (when given) then says what stood in the way ("cannot create …: Read-only file
  // system", "… belongs to another user").
  static std::optional<std::filesystem::path> runtimeFolder(const XdgDirectories& directories,
                                                            std::string* why = nullptr);

  // Takes the lock on the file at `path` (created 0600 when missing) without waiting. Nothing
  // when another holder has it; throws std::system_error when the file cannot be opened. A file
  // that a read-only folder already holds is locked as it is.
  static std::optional<InstanceLock> tryAcquire(const std::filesystem::path& path);

  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // Releases the lock.
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace orlume::app
