#include "orlume/AppCore/TrustSystemServices.hpp"

#include <time.h>

#include <string>

#include "OrlumeCore/Capture/Linux/X11Monitors.hpp"
#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Observability/DaemonLife.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume::app {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Floor division: a time before 1970 still falls in the right second.
int64_t floorSeconds(int64_t nanos) {
  return nanos / kNanosPerSecond - ((nanos % kNanosPerSecond) < 0 ? 1 : 0);
}

int64_t monitorsNow() {
  try {
    auto connection = XcbConnection::open();
    return connection ? static_cast<int64_t>(listMonitors(*connection).size()) : 0;
  } catch (...) {
    return 0;  // no X server reachable: nothing to count
  }
}

}  // namespace

int64_t startOfLocalDayNs(int64_t wallclockNs) {
  const time_t seconds = static_cast<time_t>(floorSeconds(wallclockNs));
  tm local{};
  if (!localtime_r(&seconds, &local)) return wallclockNs;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  // Where midnight does not exist, mktime moves it forward to the day's first real instant.
  const time_t midnight = mktime(&local);
  if (midnight == static_cast<time_t>(-1)) return wallclockNs;
  return static_cast<int64_t>(midnight) * kNanosPerSecond;
}

TrustServices systemTrustServices(std::shared_ptr<AppExecutor> executor, KeyStoreMaker makeKeyStore, XdgDirectories directories) {
  return TrustServices{
      .openReader = [directories, makeKeyStore]() -> std::shared_ptr<DatabaseReader> {
        return AppReaderFactory::makeReader(directories, makeKeyStore);
      },
      .isPaused = [directories] { return ControlChannel::isPaused(directories); },
      .isDraining = [directories] { return ControlChannel::isDraining(directories); },
      .setPaused = [directories](bool on) { ControlChannel::setPaused(on, directories); },
      .setDraining = [directories](bool on) { ControlChannel::setDraining(on, directories); },
      .readReadiness =
          [directories]() -> std::optional<ReadinessState> {
            try {
              return ReadinessStateFile::read(ReadinessStateFile::url(directories));
            } catch (...) {
              return std::nullopt;
            }
          },
      .activeDisplays = monitorsNow,
      .now = [] { return CaptureClock::wallclockNanosNow(); },
      .startOfTodayNs = [] { return startOfLocalDayNs(CaptureClock::wallclockNanosNow()); },
      .processAlive = DaemonLife::processAlive,
      .startService = {},  // the app controller gives it: it owns the service's lifecycle
      .executor = std::move(executor)};
}

}  // namespace orlume::app
