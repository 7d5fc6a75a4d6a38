#include "OrlumeCore/Governance/SystemResourceProbe.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orlume {

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The first line of a sysfs attribute without surrounding blanks; nothing when unreadable.
std::optional<std::string> readAttribute(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return std::string(trimmed(line));
}

std::optional<int64_t> parseInteger(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<int64_t> readInteger(const fs::path& path) {
  const auto text = readAttribute(path);
  if (!text) return std::nullopt;
  return parseInteger(*text);
}

// Calls `visit` for each entry of `folder`; an unreadable folder visits nothing.
template <class F>
void forEachEntry(const fs::path& folder, F&& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) visit(it->path());
}

// Kernel trip-point types by how hot the zone is once it reaches them: fans starting (active)
// is slightly warm, the kernel throttling the CPU itself (passive) is serious, and the last
// warning before an emergency shutdown (hot, critical) is critical.
std::optional<ThermalState> stateAtTrip(std::string_view tripType) {
  if (tripType == "active") return ThermalState::fair;
  if (tripType == "passive") return ThermalState::serious;
  if (tripType == "hot" || tripType == "critical") return ThermalState::critical;
  return std::nullopt;
}

ThermalState zoneState(const fs::path& zone) {
  ThermalState state = ThermalState::nominal;
  const auto temperature = readInteger(zone / "temp");  // millidegrees Celsius
  if (!temperature) return state;
  constexpr std::string_view prefix = "trip_point_";
  constexpr std::string_view typeSuffix = "_type";
  forEachEntry(zone, [&](const fs::path& entry) {
    const std::string name = entry.filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(typeSuffix)) return;
    const auto tripType = readAttribute(entry);
    if (!tripType) return;
    const auto atTrip = stateAtTrip(*tripType);
    if (!atTrip) return;
    const std::string stem = name.substr(0, name.size() - typeSuffix.size());
    const auto tripTemperature = readInteger(zone / (stem + "_temp"));
    // Drivers park unused trip points at zero or below; they mean nothing.
    if (!tripTemperature || *tripTemperature <= 0) return;
    if (*temperature >= *tripTemperature) state = std::max(state, *atTrip);
  });
  return state;
}

// One "Key:   1234 kB" line of /proc/<pid>/status, in kB.
std::optional<int64_t> statusKilobytes(std::string_view line, std::string_view key) {
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') {
    return std::nullopt;
  }
  std::string_view rest = trimmed(line.substr(key.size() + 1));
  if (!rest.ends_with("kB")) return std::nullopt;
  return parseInteger(trimmed(rest.substr(0, rest.size() - 2)));
}

}  // namespace

SystemResourceProbe::SystemResourceProbe() : SystemResourceProbe(Environment{}) {}

SystemResourceProbe::SystemResourceProbe(Environment environment)
    : environment_(std::move(environment)) {
  if (!environment_.loadAverages) {
    environment_.loadAverages = [](double* averages, int count) { return ::getloadavg(averages, count); };
  }
  if (!environment_.onlineCores) {
    environment_.onlineCores = [] { return ::sysconf(_SC_NPROCESSORS_ONLN); };
  }
}

ResourceReading SystemResourceProbe::sample() const {
  ResourceReading reading;
  reading.thermalState = thermalState();
  reading.onBattery = onBattery();
  reading.cpuLoadPercent = cpuLoadPercent();
  reading.memoryFootprintMB = memoryFootprintMB();
  return reading;
}

ThermalState SystemResourceProbe::thermalState() const {
  ThermalState state = ThermalState::nominal;
  forEachEntry(environment_.root / "sys/class/thermal", [&](const fs::path& entry) {
    if (!entry.filename().string().starts_with("thermal_zone")) return;
    state = std::max(state, zoneState(entry));
  });
  return state;
}

bool SystemResourceProbe::onBattery() const {
  bool batteryDischarging = false;
  bool mainsOnline = false;
  forEachEntry(environment_.root / "sys/class/power_supply", [&](const fs::path& supply) {
    // A wireless mouse or headset reports its own battery with scope "Device"; it says nothing
    // about what powers this machine.
    if (readAttribute(supply / "scope") == "Device") return;
    const auto type = readAttribute(supply / "type");
    if (type == "Mains") {
      const auto online = readInteger(supply / "online");
      if (online && *online != 0) mainsOnline = true;
    } else if (type == "Battery") {
      if (readAttribute(supply / "status") == "Discharging") batteryDischarging = true;
    }
  });
  return batteryDischarging && !mainsOnline;
}

double SystemResourceProbe::cpuLoadPercent() const {
  double averages[3] = {0, 0, 0};
  if (environment_.loadAverages(averages, 3) < 1) return 0;
  const long cores = std::max(1L, environment_.onlineCores());
  const double percent = averages[0] / static_cast<double>(cores) * 100.0;
  if (!(percent > 0)) return 0;  // NaN included
  return std::min(percent, 100.0);
}

double SystemResourceProbe::memoryFootprintMB() const {
  // Anonymous and shared resident memory plus what was swapped out: the memory this process
  // itself dirtied. Clean file-backed pages (program text, memory-mapped model files) are left
  // out, as the kernel can drop them at any time.
  std::ifstream status(environment_.root / "proc/self/status");
  int64_t kilobytes = 0;
  std::string line;
  while (std::getline(status, line)) {
    for (const std::string_view key : {"RssAnon", "RssShmem", "VmSwap"}) {
      if (const auto value = statusKilobytes(line, key); value && *value > 0) kilobytes += *value;
    }
  }
  return static_cast<double>(kilobytes) / 1024.0;
}

}  // namespace orlume
