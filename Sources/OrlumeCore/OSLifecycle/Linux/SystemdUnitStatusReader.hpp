// The user's systemd asked over D-Bus (sd-bus) for a unit's LoadState and UnitFileState: the
// same answer as `systemctl --user show`, without a child process. One connection is kept and
// reused across calls, and dropped after a failure so that the next call connects afresh (the
// manager restarted, the bus came up later). Thread-safe: calls are serialised.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "OrlumeCore/OSLifecycle/UnitStatusReader.hpp"

typedef struct sd_bus sd_bus;

namespace orlume {

class SystemdUnitStatusReader final : public UnitStatusReader {
 public:
  struct Options {
    std::optional<std::string> busAddress;  // nothing: the user's session bus
    int timeoutMs = 5'000;                  // per call to the manager
  };

  SystemdUnitStatusReader() : SystemdUnitStatusReader(Options{}) {}
  explicit SystemdUnitStatusReader(Options options) : options_(std::move(options)) {}
  ~SystemdUnitStatusReader() override;

  std::optional<UnitFileStatus> read(const std::string& unitName) const override;

 private:
  std::optional<UnitFileStatus> readLocked(const std::string& unitName) const;  // needs mu_

  const Options options_;
  mutable std::mutex mu_;
  mutable sd_bus* bus_ = nullptr;  // guarded by mu_; nothing until the first call or after a failure
};

std::shared_ptr<const UnitStatusReader> makeSystemUnitStatusReader();

}  // namespace orlume
