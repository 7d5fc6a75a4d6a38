// Follows whether the user's screen is locked, from two sources on D-Bus: the logind session's
// "LockedHint" property (system bus) and org.freedesktop.ScreenSaver's active state (session
// bus; GNOME's org.gnome.ScreenSaver announcements count as the same source). The state is read from both when the monitor starts — a daemon started at a locked
// screen must not capture until the next lock event — and afterwards follows every change
// either source announces; the last announcement wins. A source that cannot be reached is
// logged once and left out. Thread-safety: isLocked() may be called from any thread; one
// internal thread serves both bus connections until the monitor is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace orlume {

class ScreenLockMonitor final {
 public:
  using Log = std::function<void(std::string_view)>;

  struct Options {
    std::string systemBusAddress{};   // "" = the system bus (where logind lives)
    std::string sessionBusAddress{};  // "" = the user's session bus
  };

  // Connects, reads the current state, subscribes and starts following. Never fails: with
  // neither source reachable the screen counts as unlocked, as the log says.
  static std::unique_ptr<ScreenLockMonitor> make();
  static std::unique_ptr<ScreenLockMonitor> make(Options options, Log log = {});
  ~ScreenLockMonitor();
  ScreenLockMonitor(const ScreenLockMonitor&) = delete;
  ScreenLockMonitor& operator=(const ScreenLockMonitor&) = delete;

  // Whether the screen is locked now (as last announced).
  bool isLocked() const;

  struct Buses;  // the two connections and their subscriptions; touched only by the thread

 private:
  explicit ScreenLockMonitor(Log log);
  void setLocked(bool locked, std::string_view source);
  void serve(std::stop_token stop);

  Log log_;
  mutable std::mutex lock_;
  bool locked_ = false;  // guarded by lock_
  std::unique_ptr<Buses> buses_;
  int wakeFd_ = -1;
  std::jthread thread_;

  friend struct ScreenLockCallbacks;
};

}  // namespace orlume
