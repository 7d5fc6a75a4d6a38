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

bool quitting(const DaemonRepairServices& services) { return services.quitting && services.quitting(); }

// After a wait: when the app is quitting, says so and tells the caller to stop.
bool stoppedForQuit(const DaemonRepairServices& services) {
  if (!quitting(services)) return false;
  services.log("Orlume: daemon self-repair stopped — the app is quitting.");
  return true;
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
    if (quitting(services)) return false;
  }
  return daemonAlive(services);
}

void DaemonSelfRepair::ensureDaemonAlive(const DaemonRepairServices& services) {
  if (!services.canManage()) {
    services.log("Orlume: daemon self-heal skipped — not the installed copy (run from a build folder, or no orlumed beside it).");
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
      if (stoppedForQuit(services)) return;
      services.kickstart();
      if (awaitAlive(services, 10)) {
        services.log("Orlume: capture daemon revived after second kick.");
        return;
      }
      if (stoppedForQuit(services)) return;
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
      } else if (!stoppedForQuit(services)) {
        services.log("Orlume: capture daemon registered but NOT yet reporting after 15s — see daemon log.");
      }
      return;
  }
}

std::optional<std::string> DaemonSelfRepair::replacedProgramReason(
    std::string_view exeLink, const std::optional<std::filesystem::path>& installedDaemon) {
  static constexpr std::string_view deleted = " (deleted)";
  if (exeLink.empty()) return std::nullopt;
  if (exeLink.ends_with(deleted)) {
    return "its program " + std::string(exeLink.substr(0, exeLink.size() - deleted.size())) +
           " was replaced on disk";
  }
  if (installedDaemon && std::filesystem::path(exeLink) != *installedDaemon) {
    return "it runs " + std::string(exeLink) + ", not the installed " + installedDaemon->string();
  }
  return std::nullopt;
}

bool DaemonSelfRepair::restartIfProgramReplaced(const DaemonRepairServices& services) {
  if (!services.daemonPid || !services.programOf || !daemonAlive(services)) return false;
  const std::optional<int32_t> pid = services.daemonPid();
  if (!pid || *pid <= 0) return false;
  const std::optional<std::string> link = services.programOf(*pid);
  if (!link) return false;
  const std::optional<std::string> reason = replacedProgramReason(*link, services.installedDaemon);
  if (!reason) return false;
  services.log("Orlume: capture daemon runs an outdated program (" + *reason + ") — restarting it onto the new one.");
  if (!services.kickstart()) services.log("Orlume: daemon restart after the program change FAILED — see daemon log.");
  return true;
}

DaemonRepairServices DaemonSelfRepair::forLifecycle(std::shared_ptr<const DaemonLifecycle> lifecycle,
                                                    const XdgDirectories& directories, std::function<int64_t()> now,
                                                    std::function<void()> sleepOneSecond,
                                                    std::function<void(std::string_view)> log,
                                                    std::function<bool()> quitting) {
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
      .log = std::move(log),
      .quitting = std::move(quitting),
      .daemonPid = [directories]() -> std::optional<int32_t> {
        try {
          const auto state = ReadinessStateFile::read(ReadinessStateFile::url(directories));
          if (!state || state->daemonPid <= 0) return std::nullopt;
          return state->daemonPid;
        } catch (...) {
          return std::nullopt;
        }
      },
      .programOf = [](int32_t pid) -> std::optional<std::string> {
        std::error_code error;
        const auto link = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        if (error) return std::nullopt;
        return link.string();
      },
      .installedDaemon = std::nullopt};
}

}  // namespace orlume::app
