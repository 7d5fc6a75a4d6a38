#include "orlume/AppCore/DaemonSelfRepair.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace orlume::app {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kStart = 1'772'452'800 * kSecond;

// A daemon and its service manager as the repair sees them: a registration status, a heartbeat
// that is fresh, stale or missing, and a daemon that reports in after a given restart (or never).
struct FakeDaemon {
  bool installed = true;
  DaemonLifecycle::Status status = DaemonLifecycle::Status::enabled;
  std::optional<int64_t> heartbeatAgeSeconds;  // at the start; nothing: no readiness file
  int reportsAfterKick = 0;                    // 0: never comes back
  std::string registerFailure;
  std::string rebootstrapFailure;

  int64_t now = kStart;
  int kicks = 0;
  std::vector<std::string> calls;
  std::vector<std::string> lines;

  DaemonRepairServices services() {
    return DaemonRepairServices{
        .canManage = [this] { return installed; },
        .status = [this] { return status; },
        .registerAgent =
            [this] {
              calls.push_back("register");
              if (!registerFailure.empty()) throw std::runtime_error(registerFailure);
            },
        .rebootstrap =
            [this] {
              calls.push_back("rebootstrap");
              if (!rebootstrapFailure.empty()) throw std::runtime_error(rebootstrapFailure);
            },
        .kickstart =
            [this] {
              calls.push_back("kickstart");
              ++kicks;
              return true;
            },
        .heartbeat = [this]() -> std::optional<int64_t> {
          if (reportsAfterKick > 0 && kicks >= reportsAfterKick) return now - kSecond;
          if (!heartbeatAgeSeconds) return std::nullopt;
          return kStart - *heartbeatAgeSeconds * kSecond;
        },
        .now = [this] { return now; },
        .sleepOneSecond = [this] { now += kSecond; },
        .log = [this](std::string_view line) { lines.emplace_back(line); },
        .quitting = {},
        .daemonPid = {},
        .programOf = {},
        .installedDaemon = {}};
  }
};

struct Script {
  DaemonLifecycle::Status status;
  std::optional<int64_t> heartbeatAgeSeconds = std::nullopt;
  int reportsAfterKick = 0;
  std::string registerFailure = {};
  std::string rebootstrapFailure = {};
  bool installed = true;

  FakeDaemon daemon() const {
    FakeDaemon fake;
    fake.installed = installed;
    fake.status = status;
    fake.heartbeatAgeSeconds = heartbeatAgeSeconds;
    fake.reportsAfterKick = reportsAfterKick;
    fake.registerFailure = registerFailure;
    fake.rebootstrapFailure = rebootstrapFailure;
    return fake;
  }
};

TEST(DaemonSelfRepairTest, HeartbeatIsFreshUpTo45SecondsOldAndSlightlyAhead) {
  const struct {
    int64_t ageNanos;
    bool fresh;
  } cases[] = {
      {0, true},
      {45 * kSecond, true},
      {45 * kSecond + 1, false},
      {46 * kSecond, false},
      // A clock stepped back leaves the last write a little in the future.
      {-10 * kSecond, true},
      {-15 * kSecond, true},
      {-16 * kSecond, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DaemonSelfRepair::isHeartbeatFresh(kStart - c.ageNanos, kStart), c.fresh) << c.ageNanos;
  }
  // A damaged file's time far from now neither overflows nor counts.
  EXPECT_FALSE(DaemonSelfRepair::isHeartbeatFresh(std::numeric_limits<int64_t>::min(), kStart));
  EXPECT_FALSE(DaemonSelfRepair::isHeartbeatFresh(std::numeric_limits<int64_t>::max(), kStart));
}

TEST(DaemonSelfRepairTest, RepairsByRegistrationAndHeartbeat) {
  using Status = DaemonLifecycle::Status;
  const struct {
    std::string name;
    Script script;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
    int64_t waitedSeconds;
  } cases[] = {
      {"healthy",
       {Status::enabled, 5},
       {},
       {"Orlume: capture daemon healthy (status=enabled, heartbeat fresh)."},
       0},
      {"heartbeat ahead after a clock step is healthy",
       {Status::enabled, -8},
       {},
       {"Orlume: capture daemon healthy (status=enabled, heartbeat fresh)."},
       0},
      {"stale 46 s and never back",
       {Status::enabled, 46},
       {"rebootstrap", "kickstart", "kickstart"},
       {"Orlume: capture daemon registration is PHANTOM (status=enabled, no heartbeat) — re-bootstrapping.",
        "Orlume: capture daemon STILL DEAD after re-bootstrap — capture is NOT running; check daemon log."},
       25},
      {"no readiness file, back after the first kick",
       {Status::enabled, std::nullopt, 1},
       {"rebootstrap", "kickstart"},
       {"Orlume: capture daemon registration is PHANTOM (status=enabled, no heartbeat) — re-bootstrapping.",
        "Orlume: capture daemon revived — heartbeat fresh again."},
       0},
      {"back after the second kick",
       {Status::enabled, 300, 2},
       {"rebootstrap", "kickstart", "kickstart"},
       {"Orlume: capture daemon registration is PHANTOM (status=enabled, no heartbeat) — re-bootstrapping.",
        "Orlume: capture daemon revived after second kick."},
       15},
      {"re-bootstrap refused",
       {Status::enabled, 46, 0, "", "unit file is read-only"},
       {"rebootstrap"},
       {"Orlume: capture daemon registration is PHANTOM (status=enabled, no heartbeat) — re-bootstrapping.",
        "Orlume: daemon re-bootstrap FAILED — unit file is read-only"},
       0},
      {"not registered",
       {Status::notRegistered, std::nullopt, 1},
       {"register", "kickstart"},
       {"Orlume: capture daemon not registered (status=notRegistered) — registering.",
        "Orlume: capture daemon registered and reporting in."},
       0},
      {"unit not loadable and silent",
       {Status::notFound, std::nullopt, 0},
       {"register", "kickstart"},
       {"Orlume: capture daemon not registered (status=notFound) — registering.",
        "Orlume: capture daemon registered but NOT yet reporting after 15s — see daemon log."},
       15},
      {"manager unreachable, register fails",
       {Status::unknown, std::nullopt, 0, "Failed to connect to bus"},
       {"register"},
       {"Orlume: capture daemon not registered (status=unknown) — registering.",
        "Orlume: daemon register FAILED — Failed to connect to bus"},
       0},
      {"masked unit is left to setup",
       {Status::requiresApproval, 100},
       {},
       {"Orlume: capture daemon's service is masked — cannot auto-start; surfaced in setup."},
       0},
      {"not installed",
       {Status::notRegistered, std::nullopt, 0, "", "", false},
       {},
       {"Orlume: daemon self-heal skipped — not the installed copy (run from a build folder, or no orlumed beside it)."},
       0},
  };
  for (const auto& c : cases) {
    FakeDaemon daemon = c.script.daemon();
    DaemonSelfRepair::ensureDaemonAlive(daemon.services());
    EXPECT_EQ(daemon.calls, c.calls) << c.name;
    EXPECT_EQ(daemon.lines, c.lines) << c.name;
    EXPECT_EQ((daemon.now - kStart) / kSecond, c.waitedSeconds) << c.name;
  }
}

TEST(DaemonSelfRepairTest, AwaitAliveChecksOncePerWholeSecondAndOnceMore) {
  const struct {
    double seconds;
    int checks;
  } cases[] = {{15, 16}, {10, 11}, {0.5, 2}, {0, 2}, {-3, 2}};
  for (const auto& c : cases) {
    FakeDaemon daemon;
    int checks = 0;
    DaemonRepairServices services = daemon.services();
    services.heartbeat = [&checks]() -> std::optional<int64_t> {
      ++checks;
      return std::nullopt;
    };
    EXPECT_FALSE(DaemonSelfRepair::awaitAlive(services, c.seconds));
    EXPECT_EQ(checks, c.checks) << c.seconds;
  }
}

// Quitting cuts the waits short; the repair must not take that for a dead daemon and restart it
// again on the way out.
TEST(DaemonSelfRepairTest, QuittingDuringAWaitStopsWithoutAnotherRestart) {
  using Status = DaemonLifecycle::Status;
  const struct {
    std::string name;
    Script script;
    std::vector<std::string> calls;
    std::string firstLine;
  } cases[] = {
      {"re-bootstrap", {Status::enabled, 46}, {"rebootstrap", "kickstart"},
       "Orlume: capture daemon registration is PHANTOM (status=enabled, no heartbeat) — re-bootstrapping."},
      {"register", {Status::notRegistered}, {"register", "kickstart"},
       "Orlume: capture daemon not registered (status=notRegistered) — registering."},
  };
  for (const auto& c : cases) {
    FakeDaemon daemon = c.script.daemon();
    DaemonRepairServices services = daemon.services();
    bool quit = false;
    services.sleepOneSecond = [&] {
      daemon.now += kSecond;
      if (daemon.now - kStart >= 3 * kSecond) quit = true;
    };
    services.quitting = [&quit] { return quit; };
    DaemonSelfRepair::ensureDaemonAlive(services);
    EXPECT_EQ(daemon.calls, c.calls) << c.name;
    EXPECT_EQ(daemon.lines, (std::vector<std::string>{c.firstLine,
                                                      "Orlume: daemon self-repair stopped — the app is quitting."}))
        << c.name;
    EXPECT_EQ((daemon.now - kStart) / kSecond, 3) << c.name;
  }
}

// After a package upgrade the daemon keeps running the old program; the launch restarts it once.
TEST(DaemonSelfRepairTest, RestartsALiveDaemonWhoseProgramWasReplaced) {
  const std::filesystem::path installed = "/usr/bin/orlumed";
  const struct {
    std::string name;
    std::optional<int64_t> heartbeatAgeSeconds;
    std::optional<int32_t> pid;
    std::optional<std::string> link;
    std::optional<std::filesystem::path> installedDaemon;
    bool restarts;
  } cases[] = {
      {"upgraded under it", 5, 4242, "/usr/bin/orlumed (deleted)", installed, true},
      {"upgraded, app not installed", 5, 4242, "/usr/bin/orlumed (deleted)", std::nullopt, true},
      {"runs another copy than the installed one", 5, 4242, "/home/u/src/build/bin/orlumed", installed, true},
      {"runs the installed program", 5, 4242, "/usr/bin/orlumed", installed, false},
      {"another copy, nothing installed to compare", 5, 4242, "/home/u/src/build/bin/orlumed", std::nullopt, false},
      {"process gone (link unreadable)", 5, 4242, std::nullopt, installed, false},
      {"no process id in the file", 5, std::nullopt, "/usr/bin/orlumed (deleted)", installed, false},
      {"not running: left to the repair", 300, 4242, "/usr/bin/orlumed (deleted)", installed, false},
  };
  for (const auto& c : cases) {
    FakeDaemon daemon = Script{DaemonLifecycle::Status::enabled, c.heartbeatAgeSeconds}.daemon();
    DaemonRepairServices services = daemon.services();
    std::vector<int32_t> asked;
    services.daemonPid = [&c] { return c.pid; };
    services.programOf = [&](int32_t pid) {
      asked.push_back(pid);
      return c.link;
    };
    services.installedDaemon = c.installedDaemon;
    EXPECT_EQ(DaemonSelfRepair::restartIfProgramReplaced(services), c.restarts) << c.name;
    EXPECT_EQ(daemon.kicks, c.restarts ? 1 : 0) << c.name;
    EXPECT_EQ(daemon.lines.size(), c.restarts ? 1u : 0u) << c.name;
    if (c.restarts) {
      EXPECT_TRUE(daemon.lines[0].starts_with("Orlume: capture daemon runs an outdated program (")) << daemon.lines[0];
      EXPECT_EQ(asked, std::vector<int32_t>{4242}) << c.name;
    }
  }
}

}  // namespace
}  // namespace orlume::app
