// Which window has the keyboard on sway, asked of sway itself over its IPC socket ($SWAYSOCK):
// sway tells its clients the focused window of its tree, which no other Wayland compositor does,
// so on sway the blocklist holds whatever the desktop's accessibility setting. Never throws; a
// socket that cannot be reached, or an answer that does not come within the timeout, is nothing.
// Any thread (each question opens its own connection).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlume::sway_focus {

struct FocusedWindow {
  std::optional<std::string> appId;          // a Wayland client's app_id
  std::optional<std::string> windowClass;    // an X client's (Xwayland) WM_CLASS class
  std::optional<std::string> windowInstance; // … and instance
  std::optional<std::string> title;
  std::optional<int32_t> pid;
};

// What sway answered: whether it answered at all, and the focused window (none while no window
// has the keyboard: an empty workspace).
struct Answer {
  bool answered = false;
  std::optional<FocusedWindow> focused;
};

// The sway socket of this process's environment ($SWAYSOCK); nothing outside a sway session.
std::optional<std::string> socketOfEnvironment();

// Asks for the tree (GET_TREE) at `socketPath`.
Answer ask(const std::string& socketPath, std::chrono::milliseconds timeout);

// The focused window of a tree as sway writes it (JSON); nothing when none has the focus or the
// text is no tree.
std::optional<FocusedWindow> focusedIn(std::string_view tree);

}  // namespace orlume::sway_focus
