// A lock that needs no file: a name in the kernel's abstract socket namespace, bound by one
// process at a time and let go by the kernel when that process ends, however it ends. It serves
// where no folder can hold a lock file (a read-only runtime folder). Any process of the machine
// (of the same network namespace) sees the name, so a name should say whose lock it is; a process
// that binds another's name first can only keep that one from starting, never take its place
// unseen. Not copyable; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orlume {

class AbstractSocketLock {
 public:
  // Binds `name` (without the leading NUL; at most 107 bytes) without waiting. Nothing when
  // another process holds it; throws std::system_error when no socket can be made or bound.
  static std::optional<AbstractSocketLock> tryAcquire(std::string_view name);
  // Whether a process holds `name` now: a bind that finds it taken. Nothing when that cannot be
  // told. Holds the name for the moment of the question only.
  static std::optional<bool> isHeld(std::string_view name);

  AbstractSocketLock(AbstractSocketLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  AbstractSocketLock& operator=(AbstractSocketLock&& other) noexcept;
  AbstractSocketLock(const AbstractSocketLock&) = delete;
  AbstractSocketLock& operator=(const AbstractSocketLock&) = delete;
  // Lets the name go.
  ~AbstractSocketLock();

 private:
  explicit AbstractSocketLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace orlume
