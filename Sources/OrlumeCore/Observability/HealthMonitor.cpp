#include "OrlumeCore/Observability/HealthMonitor.hpp"

#include <limits>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

namespace {

// t - lastBeat, held at the int64 limits instead of overflowing when a clock jumps absurdly far.
int64_t ageBetween(int64_t t, int64_t lastBeat) {
  int64_t age = 0;
  if (__builtin_sub_overflow(t, lastBeat, &age)) {
    return t > lastBeat ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return age;
}

}  // namespace

HealthMonitor::Clock HealthMonitor::defaultClock() {
  return [] { return CaptureClock::wallclockNanosNow(); };
}

void HealthMonitor::registerComponent(std::string_view name, int64_t staleAfterNanos) {
  std::lock_guard lock(mu_);
  const auto found = entries_.find(name);
  if (found == entries_.end()) {
    entries_.emplace(std::string(name), Entry{staleAfterNanos, std::nullopt});
  } else {
    found->second.staleAfter = staleAfterNanos;
  }
}

void HealthMonitor::beat(std::string_view name) {
  std::lock_guard lock(mu_);
  const int64_t t = now_();
  const auto found = entries_.find(name);
  if (found == entries_.end()) {
    entries_.emplace(std::string(name), Entry{std::numeric_limits<int64_t>::max(), t});
  } else {
    found->second.lastBeat = t;
  }
}

std::vector<SubsystemReport> HealthMonitor::report() {
  std::lock_guard lock(mu_);
  const int64_t t = now_();
  std::vector<SubsystemReport> reports;
  reports.reserve(entries_.size());
  // The map is ordered by name already.
  for (const auto& [name, entry] : entries_) {
    if (!entry.lastBeat) {
      reports.push_back({name, SubsystemStatus::neverReported()});
      continue;
    }
    const int64_t age = ageBetween(t, *entry.lastBeat);
    reports.push_back({name, age > entry.staleAfter ? SubsystemStatus::stale(age) : SubsystemStatus::healthy(age)});
  }
  return reports;
}

std::vector<SubsystemReport> HealthMonitor::unhealthy() {
  std::vector<SubsystemReport> reports = report();
  std::erase_if(reports, [](const SubsystemReport& report) { return report.isHealthy(); });
  return reports;
}

}  // namespace orlume
