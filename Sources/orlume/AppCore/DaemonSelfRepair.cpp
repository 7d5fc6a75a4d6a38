#include "orlume/AppCore/DaemonSelfRepair.hpp"

#include <cmath>
#include <exception>
#include <string>

#include "OrlumeCore/Observability/ReadinessStateFile.hpp"

namespace orlume::app {

namespace {

constexpr double nanosPerSecond = 1e9;

// Runs a registration step; on failure logs "<what> FAILED — <why>" and reports false.
bool attempt(const DaemonRepairServices& services, const std::function<void()>& step, std::string_view what) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    services.log(std::string("Orlume: daemon ") + std::string(what) + " FAILED — " + error.what());
  } catch (...) {
    services.log(std::string("Orlume: daemon ") + std::string(what) + " FAILED — unknown error");
  }
  return false;
}

}  // namespace

bool DaemonSelfRepair::isHeartbeatFresh(int64_t writtenAtNs, int64_t now) {
  int64_t ageNanos = 0;
  // A damaged file's time can be any integer; a difference that does not fit is no heartbeat.
  if (__builtin_sub_overflow(now, writtenAtNs, &ageNanos)) return false;
  return ageNanos >= static_cast<int64_t>(-futureSkewSeconds * nanosPerSecond) &&
         ageNanos <= static_cast<int64_t>(maxHeartbeatAgeSeconds * nanosPerSecond);
}

bool DaemonSelfRepair::daemonAlive(const DaemonRepairServices& services) {
  const std::optional<int64_t> writtenAt = services.heartbeat();
  return writtenAt && isHeartbeatFresh(*writtenAt, services.now());
}

bool DaemonSelfRepair::awaitAlive(const DaemonRepairServices& services, double seconds) {
  const int passes = std::max(1, static_cast<int>(std::floor(std::max(seconds, 0.0))));
  for (int pass = 0; pass < passes; ++pass) {
    if (daemonAlive(services)) return true;
    services.sleepOneSecond();
  }
  return daemonAlive(services);
}

void DaemonSelfRepair::ensureDaemonAlive(const DaemonRepairServices& services) {
  if (!services.canManage()) {
    services.log("Orlume: daemon self-heal skipped — not an installed build (no orlumed beside this program).");
    return;
  }
  const DaemonLifecycle::Status status = services.status();
  const bool alive = daemonAlive(services);
  switch (status) {
    case DaemonLifecycle::Status::enabled:
      if (alive) {
        services.log("Orlume: capture daemon healthy (status=enabled, heartbeat fresh).");
        return;
      }
      services.log("Orlume: capture daemon registration is PHANTOM (status=enabled, no heartbeat) — re-bootstrapping.");
      if (!attempt(services, services.rebootstrap, "re-bootstrap")) return;
      services.kickstart();
      if (awaitAlive(services, 15)) {
        services.log("Orlume: capture daemon revived — heartbeat fresh again.");
        return;
      }
      services.kickstart();
      if (awaitAlive(services, 10)) {
        services.log("Orlume: capture daemon revived after second kick.");
        return;
      }
      services.log(
          "Orlume: capture daemon STILL DEAD after re-bootstrap — capture is NOT running; check daemon log.");
      return;
    case DaemonLifecycle::Status::requiresApproval:
      services.log("Orlume: capture daemon's service is masked — cannot auto-start; surfaced in setup.");
      return;
    case DaemonLifecycle::Status::notRegistered:
    case DaemonLifecycle::Status::notFound:
    case DaemonLifecycle::Status::unknown:
      services.log(std::string("Orlume: capture daemon not registered (status=") + std::string(toString(status)) +
                   ") — registering.");
      if (!attempt(services, services.registerAgent, "register")) return;
      services.kickstart();
      if (awaitAlive(services, 15)) {
        services.log("Orlume: capture daemon registered and reporting in.");
      } else {
        services.log("Orlume: capture daemon registered but NOT yet reporting after 15s — see daemon log.");
      }
      return;
  }
}

DaemonRepairServices DaemonSelfRepair::forLifecycle(std::shared_ptr<const DaemonLifecycle> lifecycle,
                                                    const XdgDirectories& directories, std::function<int64_t()> now,
                                                    std::function<void()> sleepOneSecond,
                                                    std::function<void(std::string_view)> log) {
  return DaemonRepairServices{
      .canManage = [lifecycle] { return lifecycle->canManageLoginItems(); },
      .status = [lifecycle] { return lifecycle->status(); },
      .registerAgent = [lifecycle] { lifecycle->registerAgent(); },
      .rebootstrap = [lifecycle] { lifecycle->rebootstrap(); },
      .kickstart = [lifecycle] { return lifecycle->kickstart(); },
      .heartbeat = [directories]() -> std::optional<int64_t> {
        std::optional<std::filesystem::path> location;
        try {
          location = ReadinessStateFile::url(directories);
        } catch (...) {
          return std::nullopt;
        }
        const auto state = ReadinessStateFile::read(location);
        if (!state) return std::nullopt;
        return state->writtenAtNs;
      },
      .now = std::move(now),
      .sleepOneSecond = std::move(sleepOneSecond),
      .log = std::move(log)};
}

}  // namespace orlume::app
