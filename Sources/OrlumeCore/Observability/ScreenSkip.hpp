// Why a running daemon that may read the screen reads none now, and since when: a window of the
// app holds the focus (its own screens are never recorded, and on X11 the whole screen is
// skipped with it), the user has been idle past the capture threshold, a password field has the
// focus, an excluded application is in front, or the screen is locked. The last three hold sound
// back as well. Carried in the readiness file while it lasts, so every surface says the same. A
// plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"

namespace orlume {

struct ScreenSkip {
  enum class Reason { ownWindow, userIdle, passwordField, appExcluded, screenLocked };

  Reason reason = Reason::userIdle;
  int64_t sinceNs = 0;  // wall clock of the first cycle skipped for this reason

  // What holds the screen back, in the words of the session the daemon runs in: on X11 a window
  // of the app has the focus and idleness is input the X server saw; on Wayland a window of the
  // app is the active one and idleness is what the desktop reports.
  std::string why(DesktopSession session) const;
  // Nothing is recorded, sound included: a password field, an excluded application, a locked
  // screen. The app's windows and idleness keep the screen alone out of the record.
  bool holdsSoundBack() const;

  bool operator==(const ScreenSkip&) const = default;
};

std::string_view toString(ScreenSkip::Reason reason);
std::optional<ScreenSkip::Reason> screenSkipReasonFromString(std::string_view word);

// {"reason":"ownWindow"|"userIdle"|"passwordField"|"appExcluded"|"screenLocked","sinceNs":…}
void to_json(nlohmann::json& json, const ScreenSkip& skip);
// Both keys required; throws ValueCodingError for a missing or mistyped key or an unknown reason.
void from_json(const nlohmann::json& json, ScreenSkip& skip);

}  // namespace orlume
