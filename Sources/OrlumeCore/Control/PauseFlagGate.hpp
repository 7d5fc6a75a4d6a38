// What capture asks before each tick: is the user's pause flag on. A flag that cannot be read
// counts as on, so that recording never resumes on a guess; the first unreadable reading of a
// spell is logged, and every call reads the flag again. Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orlume {

class PauseFlagGate {
 public:
  // The flag's state, or nothing when it cannot be read (ControlChannel::readPauseFlag).
  using Reader = std::function<std::optional<bool>()>;
  using Log = std::function<void(std::string_view)>;

  // `read` must not be null; `log` may be.
  PauseFlagGate(Reader read, Log log);

  // True when the flag is on or cannot be read.
  bool isPaused();

 private:
  const Reader read_;
  const Log log_;
  std::atomic<bool> unreadable_{false};  // the last reading failed; its line was written
};

}  // namespace orlume
