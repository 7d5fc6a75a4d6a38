// Whether the daemon restarts so that its accessibility reader connects: the bus answers now
// while this process's reader could not connect to it. The reader's library connects once per
// process, so a bus that appeared after boot is read only by the next process; a boot that had
// the bus gains nothing from a restart, and one whose reader is slow or broken for another
// reason would restart again and again (each new process finds the same bus and the same
// reader). So only a boot without the bus is ever asked about its reader.
#pragma once

#include <functional>

#include "OrlumeCore/Observability/ReadinessState.hpp"
#include "OrlumeCore/OSLifecycle/PermissionState.hpp"

namespace orlume::daemon {

struct AccessibilityReaderCheck {
  PermissionState atBoot = PermissionState::unknown;  // the accessibility grant read at boot
  std::function<PermissionState()> grantNow;          // the accessibility grant read now
  // Whether the process's reader connects; may wait (up to a second in the daemon).
  std::function<bool()> readerConnects;

  // True when the boot had no bus, the bus answers now, and the reader still cannot connect.
  // Asks the reader only then.
  bool operator()() const;

  // The daemon's check: its boot's grants (as its readiness report keeps them), the grant read
  // at each pass, and its reader.
  static AccessibilityReaderCheck sinceBoot(const ReadinessState::Permissions& boot,
                                            std::function<PermissionState()> grantNow,
                                            std::function<bool()> readerConnects);
};

}  // namespace orlume::daemon
