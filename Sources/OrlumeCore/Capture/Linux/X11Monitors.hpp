// The active monitors of an X server through RandR 1.5, with the EDID identity of their first
// output that carries one and their stable fingerprints. A monitor's display number (the
// design's display id) is the atom of its name, which stays the same while the server runs,
// however monitors are reordered. Without RandR 1.5 the whole root window is one monitor.
// Throws X11Error; callers serialise use of one connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/Linux/DisplayFingerprint.hpp"
#include "OrlumeCore/Capture/Linux/XcbConnection.hpp"

namespace orlume {

struct X11Monitor {
  uint32_t displayId = 0;  // the atom of the monitor's name
  std::string name;
  int32_t x = 0;  // root-window coordinates of the top-left pixel
  int32_t y = 0;
  uint32_t widthPx = 0;
  uint32_t heightPx = 0;
  bool isPrimary = false;
  std::optional<EdidIdentity> edid;
  std::string fingerprint;

  bool contains(int32_t px, int32_t py) const noexcept {
    return px >= x && py >= y && static_cast<int64_t>(px) < static_cast<int64_t>(x) + widthPx &&
           static_cast<int64_t>(py) < static_cast<int64_t>(y) + heightPx;
  }
};

// The active monitors in the server's order. Monitors of zero size are left out.
std::vector<X11Monitor> listMonitors(XcbConnection& connection);

// The RandR primary monitor, else the first; nothing for an empty list.
const X11Monitor* mainMonitor(const std::vector<X11Monitor>& monitors);

}  // namespace orlume
