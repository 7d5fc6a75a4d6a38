// The three privacy grants the daemon needs, read without ever prompting, and their short text
// report. A plain value; reading goes through a PermissionProbe and caches nothing.
#pragma once

#include <cstdint>
#include <string>

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/OSLifecycle/PermissionProbe.hpp"
#include "OrlumeCore/OSLifecycle/PermissionState.hpp"

namespace orlume {

struct PermissionPreflight {
  PermissionState screenRecording = PermissionState::unknown;
  PermissionState accessibility = PermissionState::unknown;
  PermissionState microphone = PermissionState::unknown;

  // The three grants as the probe reads them now.
  static PermissionPreflight read(const PermissionProbe& probe);

  // A platform authorisation status (0 not determined, 1 restricted, 2 denied, 3 authorised) as
  // a grant; any other value is unknown.
  static PermissionState mapAuthorizationStatus(int64_t rawStatus);

  // Screen capture can start: screen recording and accessibility granted (the microphone does
  // not count).
  bool readyForPhase1Capture() const;

  // Screen capture can start: the screen granted. Neither the accessibility bus nor the
  // microphone counts on any session: capture goes on without either, knowing less (which
  // program each moment shows, what is said into a microphone), and setup lets the user go on
  // without them. Every surface that says whether capture is held up asks this.
  bool readyForCapture() const;

  // "permissions:" and one line per grant, joined by line feeds, no final line feed.
  std::string render() const;

  bool operator==(const PermissionPreflight&) const = default;
};

}  // namespace orlume
