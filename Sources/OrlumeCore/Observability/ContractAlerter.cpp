#include "OrlumeCore/Observability/ContractAlerter.hpp"

#include <cmath>
#include <cstdio>

namespace orlume {

namespace {

double seconds(int64_t nanos) { return static_cast<double>(nanos) / 1'000'000'000.0; }

std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string ContractAlerter::shortDuration(double stalledSeconds) {
  // std::round takes halves away from zero.
  if (stalledSeconds < 90.0) return formatted("%.0f", std::round(stalledSeconds)) + "s";
  const double minutes = std::round(stalledSeconds / 60.0);
  if (minutes <= 89.0) return formatted("%.0f", minutes) + "m";
  return formatted("%.0f", std::round(stalledSeconds / 3600.0)) + "h";
}

std::string ContractAlerter::eventDetail(const ContractReport& report) {
  const double stalled = report.isViolated() ? seconds(report.status.stalledForNanos()) : 0.0;
  return "contract=" + report.name + " stalled=" + formatted("%.1f", stalled) + "s";
}

ContractAlertOutcome ContractAlerter::reconcile(const std::vector<ContractReport>& reports) {
  std::lock_guard lock(mu_);
  ContractAlertOutcome outcome;
  std::set<std::string> violatedNow;
  for (const ContractReport& report : reports) {
    if (!report.isViolated()) continue;
    if (!violatedNames_.contains(report.name)) outcome.newlyViolated.push_back(report);
    violatedNow.insert(report.name);
    const double stalled = seconds(report.status.stalledForNanos());
    outcome.alert.violations.push_back(CaptureHealthAlert::Violation{
        report.name, stalled, report.name + ": no output for " + shortDuration(stalled) + " while work is pending"});
  }
  violatedNames_ = std::move(violatedNow);
  return outcome;
}

}  // namespace orlume
