#include "OrlumeCore/Observability/HealthReadout.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace orlume {

namespace {

constexpr const char* kCheck = "\u2713";
constexpr const char* kWarning = "\u26A0";
constexpr const char* kMiddleDot = "\u00B7";
constexpr const char* kEmDash = "\u2014";

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, pattern, arguments);
  va_end(arguments);
  return text;
}

std::string milliseconds(int64_t nanos) { return format("%.0fms", static_cast<double>(nanos) / 1e6); }

std::string subsystemLine(const SubsystemReport& report) {
  switch (report.status.kind) {
    case SubsystemStatus::Kind::healthy:
      return std::string("  ") + kCheck + " " + report.name + ": alive (" +
             milliseconds(report.status.lastBeatAgoNanos) + " ago)";
    case SubsystemStatus::Kind::stale:
      return std::string("  ") + kWarning + " " + report.name + ": STALE " + kEmDash + " last beat " +
             milliseconds(report.status.lastBeatAgoNanos) + " ago";
    case SubsystemStatus::Kind::neverReported:
      break;
  }
  return std::string("  ") + kWarning + " " + report.name + ": NEVER REPORTED";
}

std::string contractLine(const ContractReport& report) {
  switch (report.status.kind()) {
    case ContractStatus::Kind::satisfied:
      return std::string("  ") + kCheck + " " + report.name + ": output flowing";
    case ContractStatus::Kind::pending:
      return std::string("  ") + kMiddleDot + " " + report.name + ": output (awaiting first verdict)";
    case ContractStatus::Kind::violated:
      break;
  }
  return std::string("  ") + kWarning + " " + report.name + ": NO OUTPUT " + kEmDash + " stalled " +
         format("%.1fs", static_cast<double>(report.status.stalledForNanos()) / 1e9) + " under demand";
}

}  // namespace

bool HealthReadout::allHealthy() const {
  return std::all_of(subsystems.begin(), subsystems.end(), [](const SubsystemReport& r) { return r.isHealthy(); }) &&
         std::none_of(contracts.begin(), contracts.end(), [](const ContractReport& r) { return r.isViolated(); });
}

std::string HealthReadout::render() const {
  std::string text = allHealthy() ? "health: OK" : std::string("health: DEGRADED ") + kWarning;
  const auto addLine = [&text](const std::string& line) {
    text += '\n';
    text += line;
  };
  for (const SubsystemReport& report : subsystems) addLine(subsystemLine(report));
  for (const ContractReport& report : contracts) addLine(contractLine(report));
  if (queue) {
    addLine(format("  queue: pending=%lld running=%lld done=%lld parked=%lld claimable=%lld",
                   static_cast<long long>(queue->pending), static_cast<long long>(queue->running),
                   static_cast<long long>(queue->done), static_cast<long long>(queue->parked),
                   static_cast<long long>(queue->claimableNow)));
  }
  if (resources) {
    addLine(format("  governor: thermal=%s battery=%s cpu=%.0f%% mem=%.0fMB",
                   std::string(label(resources->thermalState)).c_str(), resources->onBattery ? "yes" : "no",
                   resources->cpuLoadPercent, resources->memoryFootprintMB));
  }
  return text;
}

}  // namespace orlume
