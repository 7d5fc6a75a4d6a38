// Every operation on the two start-up registrations: the daemon as a systemd user service and
// the app as an XDG autostart entry. Reads status, registers and unregisters, re-bootstraps a
// registration that runs nothing, kick-starts the daemon, and decides which repair to attempt.
// Holds no state: each operation asks the service manager afresh. Any thread may call it;
// commands block the caller until the manager answers or its time limit passes.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "OrlumeCore/OSLifecycle/ServiceControl.hpp"
#include "OrlumeCore/OSLifecycle/UnitStatusReader.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume {

class DaemonLifecycleError : public std::runtime_error {
 public:
  enum class Code { invalidProgramPath, commandFailed };
  DaemonLifecycleError(Code code, const std::string& description)
      : std::runtime_error(description), code_(code) {}
  Code code() const noexcept { return code_; }

 private:
  Code code_;
};

class DaemonLifecycle {
 public:
  static constexpr const char* agentLabel = "cc.zunt.orlume.daemon";
  // The daemon's user unit, written to $XDG_CONFIG_HOME/systemd/user/.
  static constexpr const char* unitName = "cc.zunt.orlume.daemon.service";
  // The app's login entry, written to $XDG_CONFIG_HOME/autostart/.
  static constexpr const char* autostartEntryName = "cc.zunt.orlume.desktop";

  enum class Status { notRegistered, enabled, requiresApproval, notFound, unknown };
  enum class Recovery { none, registerAgent, rebootstrap, awaitApproval };

  struct Setup {
    std::shared_ptr<const ServiceControl> serviceControl;
    XdgDirectories directories;
    // The installed `orlumed` beside the running program: the unit's ExecStart. Absolute.
    std::filesystem::path daemonProgram;
    // The installed `orlume`: the autostart entry's Exec. Absolute.
    std::filesystem::path appProgram;
    // Asks the manager for the registration directly; when absent, status() runs
    // `systemctl --user show` through serviceControl.
    std::shared_ptr<const UnitStatusReader> unitStatusReader;
  };

  explicit DaemonLifecycle(Setup setup);

  // The daemon unit's registration, from the manager's unit status reader (else from
  // `systemctl --user show`). Never fails: a manager that cannot be reached (no user manager)
  // or an answer it cannot read gives unknown.
  Status status() const;

  // The user's service manager answers a status request (there is one, and it can be reached).
  bool managerReachable() const;

  // Writes the unit file, reloads the manager, and enables and starts the unit. Throws
  // DaemonLifecycleError (invalid program path, a failed command with its message) or
  // std::filesystem::filesystem_error. A failed call can be repeated.
  void registerAgent() const;
  // Disables and stops the unit, removes its file and reloads the manager. Throws as above.
  void unregisterAgent() const;
  // Unregisters (ignoring any failure), then registers (throwing its failure).
  void rebootstrap() const;
  // Restarts the unit; true exactly when the manager reports success.
  bool kickstart() const;

  // The app's start at login. Registering writes the autostart entry; unregistering removes it
  // (an absent entry is not an error). Throw as registerAgent.
  void registerAppAtLogin() const;
  void unregisterAppAtLogin() const;
  // enabled while the autostart entry exists, notRegistered otherwise. Never fails.
  Status appAtLoginStatus() const;

  // An installed build: the daemon program exists as an executable file at its absolute path.
  // Otherwise the app leaves registration alone.
  bool canManageLoginItems() const;

  // The program the unit starts; empty when this build registers none.
  const std::filesystem::path& daemonProgram() const noexcept { return setup_.daemonProgram; }
  std::filesystem::path unitFileURL() const;
  std::filesystem::path autostartEntryURL() const;

  // The repair to attempt for a status, a fresh heartbeat or not, and whether this build may
  // manage registrations.
  static Recovery recoveryAction(Status status, bool daemonAlive, bool canManage);

  // The registration that an answer of `systemctl --user show <unit>` describes (its
  // LoadState and UnitFileState lines): not-found or disabled → notRegistered, enabled →
  // enabled, masked → requiresApproval, a unit file that failed to load → notFound, anything
  // else (missing keys included) → unknown.
  static Status statusFromShowOutput(std::string_view output);
  // The same rule on the two states themselves; an absent load state gives unknown.
  static Status statusFromStates(const std::optional<std::string>& loadState,
                                 const std::optional<std::string>& unitFileState);

  // The unit's text. Throws DaemonLifecycleError(invalidProgramPath) for a relative path or one
  // holding control characters.
  static std::string unitText(const std::filesystem::path& daemonProgram);
  // The autostart entry's text; throws as unitText.
  static std::string autostartEntryText(const std::filesystem::path& appProgram);

 private:
  ServiceCommandResult systemctl(const std::vector<std::string>& arguments) const;
  void requireSuccess(const std::vector<std::string>& arguments) const;

  Setup setup_;
};

std::string_view toString(DaemonLifecycle::Status status);
// Exact, case-sensitive; nothing for any other text.
std::optional<DaemonLifecycle::Status> daemonLifecycleStatusFromString(std::string_view word);
std::string_view toString(DaemonLifecycle::Recovery recovery);
std::optional<DaemonLifecycle::Recovery> daemonLifecycleRecoveryFromString(std::string_view word);

void to_json(nlohmann::json& json, DaemonLifecycle::Status status);
// Throws ValueCodingError for a non-string or a word outside the five.
void from_json(const nlohmann::json& json, DaemonLifecycle::Status& status);

}  // namespace orlume
