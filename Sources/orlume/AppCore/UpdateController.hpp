// How the app hands a software update over to the daemon. Whoever installs a new version leaves
// the marker ".update-pending" (the new version's text, nothing else) in the "state" folder
// beside the database; the next launch of the app restarts the daemon onto the new program and
// deletes the marker. On Linux the programs come from the system's package manager, so there is
// no updater inside the app: the controller then offers none to the settings view.
// Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::app {

// An updater that fetches and installs new versions of the app itself.
class SoftwareUpdater {
 public:
  virtual ~SoftwareUpdater() = default;
  SoftwareUpdater() = default;
  SoftwareUpdater(const SoftwareUpdater&) = delete;
  SoftwareUpdater& operator=(const SoftwareUpdater&) = delete;

  virtual bool automaticallyChecks() const = 0;
  virtual void setAutomaticallyChecks(bool on) = 0;
  // Starts a check now; its outcome is the updater's own to show.
  virtual void checkNow() = 0;
};

// The app's updater on this system: nothing, with the reason, because updates arrive through
// the package manager.
struct SystemUpdater {
  std::unique_ptr<SoftwareUpdater> updater;
  std::string unavailableReason;
};
SystemUpdater makeSystemUpdater();

// The update-pending marker at one place; without a place (no database folder) it neither
// writes nor finds anything.
class UpdateMarker {
 public:
  static constexpr const char* fileName = ".update-pending";

  explicit UpdateMarker(std::optional<std::filesystem::path> url) : url_(std::move(url)) {}
  // <database folder>/state/.update-pending; nothing when the database folder cannot be found.
  static std::optional<std::filesystem::path> defaultURL(const XdgDirectories& directories = XdgDirectories());

  const std::optional<std::filesystem::path>& url() const noexcept { return url_; }

  // Creates the folder and replaces the marker with the version text; failures are ignored
  // (the daemon then keeps its old program until it restarts on its own).
  void write(std::string_view displayVersion) const noexcept;

  // When a marker exists: restarts the daemon (its outcome is not examined), deletes the
  // marker even when the restart failed, so each update is tried once, and returns the version
  // text, or "updated" when the marker is empty. Otherwise nothing, and no restart.
  std::optional<std::string> restartDaemonAfterUpdateIfNeeded(const std::function<bool()>& kickstart) const;

 private:
  std::optional<std::filesystem::path> url_;
};

class UpdateController {
 public:
  UpdateController(SystemUpdater system, UpdateMarker marker)
      : updater_(std::move(system.updater)),
        unavailableReason_(std::move(system.unavailableReason)),
        marker_(std::move(marker)) {}

  // The version shown by the settings view: the bundled updater's, else "—".
  static std::string currentVersion();

  // An updater inside the app exists; only then does the settings view get this controller.
  bool isBundled() const noexcept { return updater_ != nullptr; }
  SoftwareUpdater* updater() const noexcept { return updater_.get(); }
  const std::string& unavailableReason() const noexcept { return unavailableReason_; }

  // The updater's call just before it installs `displayVersion`.
  void willInstallUpdate(std::string_view displayVersion) const { marker_.write(displayVersion); }

  // The log line of a restart after an update.
  static std::string appliedUpdateLine(std::string_view version);

 private:
  std::unique_ptr<SoftwareUpdater> updater_;
  std::string unavailableReason_;
  UpdateMarker marker_;
};

}  // namespace orlume::app
