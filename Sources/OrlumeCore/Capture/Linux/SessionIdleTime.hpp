// Seconds since the user's last input in a Wayland session, where no client may read the
// input clock itself: from the desktop's idle monitor where it has one
// (org.gnome.Mutter.IdleMonitor on the session bus), else from the logind session's
// "IdleHint" and "IdleSinceHintMonotonic" (system bus), which the desktop's idle daemon sets.
// Thread-safe: each read opens its own short-lived bus connections.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orlume {

class SessionIdleTimeReader final {
 public:
  using Log = std::function<void(std::string_view)>;

  struct Options {
    std::optional<std::string> sessionBusAddress{};  // nothing = the user's session bus
    std::optional<std::string> systemBusAddress{};   // nothing = the system bus
  };

  SessionIdleTimeReader();
  explicit SessionIdleTimeReader(Options options, Log log = {});

  // Seconds since the last input. Never fails: with neither source readable it answers 0 (the
  // user counts as present, so idle gates hold nothing back) and logs that once per change of
  // the condition.
  double idleSeconds();

  // The idle time logind's hints give: 0 while the session is not idle; since the monotonic
  // time (microseconds) it became idle otherwise. Pure.
  static double idleSecondsFromHints(bool idleHint, uint64_t idleSinceMonotonicMicros, uint64_t nowMonotonicMicros);

 private:
  Options options_;
  Log log_;
  std::mutex mu_;
  std::optional<std::string> lastSource_;  // guarded by mu_
};

// The process-wide reader of this session: the idle gate of a Wayland session.
double sessionIdleSeconds();

}  // namespace orlume
