// The seam between permission preflight and the desktop: whether this process may read the
// screen, reach the accessibility bus and record from a microphone. Implementations never prompt
// the user, keep no answer between calls (a connection to a service may be kept) and may be
// called from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/OSLifecycle/PermissionState.hpp"

namespace orlume {

class PermissionProbe {
 public:
  PermissionProbe() = default;
  virtual ~PermissionProbe() = default;
  PermissionProbe(const PermissionProbe&) = delete;
  PermissionProbe& operator=(const PermissionProbe&) = delete;

  // Each reads the grant now and never throws: a service that cannot be reached answers with
  // the state its absence means. Screen recording and accessibility answer only granted or
  // denied; the microphone may answer any state.
  virtual PermissionState screenRecording() const = 0;
  virtual PermissionState accessibility() const = 0;
  virtual PermissionState microphone() const = 0;

  // The programs the user runs whose windows are read over the accessibility bus now, by the
  // names they give there, sorted; the desktop's own services and Orlume's app are not among
  // them. Empty where the probe cannot tell.
  virtual std::vector<std::string> accessiblePrograms() const { return {}; }

  // Whether the desktop's accessibility setting is on now (org.gnome.desktop.interface
  // toolkit-accessibility, or a screen reader), as the accessibility bus tells it: only then do
  // all toolkits put their windows on the bus. Nothing where the probe cannot tell.
  virtual std::optional<bool> accessibilitySettingOn() const { return std::nullopt; }

  // Whether the session has an accessibility bus at all (its launcher answers on the session
  // bus). A denied accessibility grant means two things: with the bus there, its setting is off
  // and programs that join it whatever the setting (GTK's) are still read; with none, no program
  // is. Nothing where the probe cannot tell.
  virtual std::optional<bool> accessibilityBusAnswers() const { return std::nullopt; }
};

}  // namespace orlume
