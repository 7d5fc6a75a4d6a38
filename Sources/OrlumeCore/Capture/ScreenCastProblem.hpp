// Why a Wayland session's screen cast is not open, as the user is told it: what went wrong, the
// desktop's portal back-end that answered when it is known, and what the user can do about it.
// The portal's own technical words stay in `detail`, for the daemon's log. A plain value; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orlume {

struct ScreenCastProblem {
  enum class Kind {
    portalMissing,       // no portal (or none with monitor sources) on the session bus
    refused,             // the user declined the share dialog
    endedWithoutScreen,  // the back-end ended Start some other way: a dialog closed, or it cannot cast
    failed,              // a call failed or timed out
    streamFailed,        // the portal shared the screen but its PipeWire stream broke
    awaitingAnswer,      // a request waits for the portal's answer: its share dialog may be open
  };

  Kind kind = Kind::failed;
  // The back-end's short name from its bus name ("wlr", "gnome", "kde"); nothing when unknown.
  std::optional<std::string> backEnd{};
  std::string detail{};  // what the failing layer said

  // The reason in the user's words, with what they can do: one or two whole sentences.
  std::string reason() const;
  // The back-end as a reader knows it: "the wlroots portal (xdg-desktop-portal-wlr)", "GNOME's
  // portal (xdg-desktop-portal-gnome)", "xdg-desktop-portal-<name>" for any other; "the
  // desktop's screen-sharing portal" when unknown.
  static std::string backEndWords(const std::optional<std::string>& backEnd);
  bool operator==(const ScreenCastProblem&) const = default;
};

}  // namespace orlume
