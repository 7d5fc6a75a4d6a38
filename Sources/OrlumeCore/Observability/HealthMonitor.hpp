// A registry of heartbeats: components register how long they may stay silent, beat while they
// work, and the monitor reports which are alive, stale or have never reported. Thread-safe:
// registration, beats and reports are serialised (guarded by mu_), so a report never sees half
// an update. The clock is called with mu_ held and must not call back into the monitor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlume {

struct SubsystemStatus {
  enum class Kind { healthy, stale, neverReported };

  Kind kind = Kind::neverReported;
  int64_t lastBeatAgoNanos = 0;  // healthy and stale; 0 for neverReported

  static SubsystemStatus healthy(int64_t lastBeatAgoNanos) { return {Kind::healthy, lastBeatAgoNanos}; }
  static SubsystemStatus stale(int64_t lastBeatAgoNanos) { return {Kind::stale, lastBeatAgoNanos}; }
  static SubsystemStatus neverReported() { return {Kind::neverReported, 0}; }

  bool isHealthy() const { return kind == Kind::healthy; }
  bool operator==(const SubsystemStatus&) const = default;
};

struct SubsystemReport {
  std::string name;
  SubsystemStatus status;

  bool isHealthy() const { return status.isHealthy(); }
  bool operator==(const SubsystemReport&) const = default;
};

class HealthMonitor {
 public:
  using Clock = std::function<int64_t()>;  // wall-clock nanoseconds since 1970
  // The capture clock's wall-clock reading.
  static Clock defaultClock();

  explicit HealthMonitor(Clock now = defaultClock()) : now_(std::move(now)) {}
  HealthMonitor(const HealthMonitor&) = delete;
  HealthMonitor& operator=(const HealthMonitor&) = delete;

  // Adds `name` with the longest silence still counted as healthy, or replaces the allowance of
  // a known name and keeps its last beat.
  void registerComponent(std::string_view name, int64_t staleAfterNanos);
  // Records a beat now. A name beating without registration gets an allowance of INT64_MAX
  // nanoseconds: it is never reported stale.
  void beat(std::string_view name);
  // One report per entry, sorted by name (byte order), all aged against one clock reading. An
  // age equal to the allowance is healthy; an age below zero (a clock that went back) too.
  std::vector<SubsystemReport> report();
  // The reports of report() that are not healthy, in the same order.
  std::vector<SubsystemReport> unhealthy();

 private:
  struct Entry {
    int64_t staleAfter = 0;
    std::optional<int64_t> lastBeat;
  };

  std::mutex mu_;
  const Clock now_;
  std::map<std::string, Entry, std::less<>> entries_;  // guarded by mu_
};

}  // namespace orlume
