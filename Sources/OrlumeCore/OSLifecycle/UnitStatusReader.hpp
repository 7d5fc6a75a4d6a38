// The seam for reading a unit's registration from the user's service manager by asking it
// directly, without running its control tool: the readiness loop asks every 2 s, and a child
// process per pass was most of an idle daemon's work. Implementations are thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace orlume {

struct UnitFileStatus {
  std::string loadState;      // "loaded", "not-found", "masked", "error", ...
  std::string unitFileState;  // "enabled", "disabled", "masked", ... ("" when the unit has no file)

  bool operator==(const UnitFileStatus&) const = default;
};

class UnitStatusReader {
 public:
  UnitStatusReader() = default;
  virtual ~UnitStatusReader() = default;
  UnitStatusReader(const UnitStatusReader&) = delete;
  UnitStatusReader& operator=(const UnitStatusReader&) = delete;

  // The unit's load state and unit-file state; nothing when the manager cannot be reached or
  // does not answer within the implementation's time limit. Never throws; blocks the caller
  // for at most that limit.
  virtual std::optional<UnitFileStatus> read(const std::string& unitName) const = 0;
};

}  // namespace orlume
