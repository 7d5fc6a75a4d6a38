// The setup and key commands of orlumed, which check and prepare the machine without the
// daemon: "preflight" (the grants), "readiness" (grants, models, the daemon's registration),
// "key-status" (the master key's fingerprint), "decrypt-media" (a readable copy of a sealed
// media file) and "encrypt-db" (a plaintext database converted in place). Each runs once on the
// calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/OSLifecycle/PermissionProbe.hpp"
#include "orlumed/CaptureWaitingLine.hpp"
#include "orlumed/CommandLine.hpp"
#include "orlumed/ModelPrefetching.hpp"

namespace orlume::daemon {

// What these commands read of the desktop; tests give stand-ins.
struct SetupCommandServices {
  std::function<std::unique_ptr<PermissionProbe>()> makePermissionProbe;
  // The daemon's registration with the user's service manager.
  std::function<DaemonLifecycle::Status()> daemonStatus;
  std::shared_ptr<ModelPrefetching> models;
  // The running daemon's readiness document, for what its capture waits for; may be empty.
  DaemonStateReader daemonState;
  std::function<int64_t()> now;  // wall-clock nanoseconds; may be empty with daemonState
  // The session kind the reports speak of.
  DesktopSession session = DesktopSession::x11;
  // On a Wayland session: sway runs it (it names the windows itself).
  bool sway = false;
};

// The X display, accessibility bus and sound server of the session, `systemctl --user`, and the
// models this build knows.
SetupCommandServices systemSetupCommandServices(const CommandContext& context);

// Readiness documents younger than this come from a daemon that runs.
inline constexpr double kLiveDaemonSeconds = 45;

// Fills `readiness`'s grants, the programs read over the accessibility bus, the session kind
// and, from the running daemon's readiness document when it is fresh, that daemon's process id
// and what its screen cast waits for: the one reading every status command speaks from.
void readGrantsNow(Readiness& readiness, const SetupCommandServices& services,
                   const std::optional<ReadinessState>& daemonState, int64_t nowNs);

// Tells each missing model of `statuses` why the running daemon's download of it failed and
// when it tries again, from that daemon's readiness document when it is fresh.
void addDownloadFailures(std::vector<Readiness::ModelStatus>& statuses, const std::optional<ReadinessState>& state,
                         int64_t nowNs);

// When a model whose download just failed is tried again: by the running daemon at its planned
// time (or now, as it downloads), read from its readiness document when that is fresh; without
// a live daemon, at the daemon's next start or by hand. "the running daemon tries again in 4 min".
std::string nextDownloadAttempt(const std::optional<ReadinessState>& daemonState, ModelAsset asset, int64_t nowNs);

// "preflight": the grants; exitSuccess when screen capture can start, else exitFailure.
int runPreflight(const CommandArguments& arguments, CommandContext& context);
int runPreflight(const CommandArguments& arguments, CommandContext& context, const SetupCommandServices& services);

// "readiness" [dbpath]: grants, models beside the database (never opened) and registration;
// exitSuccess when ready, else exitFailure (also when the model folder cannot be placed).
int runReadiness(const CommandArguments& arguments, CommandContext& context);
int runReadiness(const CommandArguments& arguments, CommandContext& context, const SetupCommandServices& services);

// "prefetch-models" [dbpath]: downloads the missing models into the folder beside the database
// (never opened), printing each step behind a UTC time stamp, then the readiness report, in
// which a model this run failed to fetch says why and when it is tried next; exitSuccess when ready, else exitFailure (also when the model folder cannot be placed).
int runPrefetchModels(const CommandArguments& arguments, CommandContext& context);
int runPrefetchModels(const CommandArguments& arguments, CommandContext& context, const SetupCommandServices& services);

// "key-status": the master key's fingerprint, never the key. A key is created only where no
// encrypted database exists; beside an encrypted database a missing key is reported as such
// (exitFailure), since a new key could never open it.
int runKeyStatus(const CommandArguments& arguments, CommandContext& context);

// "decrypt-media" <encrypted-file> <out-path>: a readable copy of a stored media file at the
// output path (replaced). The key is only loaded, never created: no new key opens sealed media.
int runDecryptMedia(const CommandArguments& arguments, CommandContext& context);

// "encrypt-db" [dbpath]: converts a plaintext database into one encrypted under the master key
// and verifies it. Refuses (exitFailure) while the daemon holds that database.
int runEncryptDB(const CommandArguments& arguments, CommandContext& context);

}  // namespace orlume::daemon
