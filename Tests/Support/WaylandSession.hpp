// A headless Wayland desktop of a test's own: a session bus, PipeWire with WirePlumber, a
// compositor without input devices and the desktop portal, in one of two kinds:
//  - sway on the wlroots headless back-end with the pixman renderer, its portal back-end set to
//    share the one output without asking. That back-end starts no cast on a compositor without a
//    GPU, so these sessions test everything but real frames.
//  - GNOME's mutter on its headless back-end with one virtual monitor, the accessibility bus, and
//    GNOME's portal back-end, which casts real frames without a GPU. Its first Start shows a
//    share dialog, answered through the accessibility bus (answerShareDialog); a kept restore
//    token needs none. A remote-desktop keyboard taps Shift now and then, so that the session's
//    user never counts as idle.
// Each session points the portal at its own back-end alone (whatever other back-ends are
// installed). sway refuses to run as root and the portal serves only its own user's programs, so
// under root everything runs as an unprivileged test user, created once (idempotently) on first use;
// the session bus also admits this process so that in-process clients can reach the portal.
// Everything started is stopped (by process group) when the object goes.
// Not thread-safe: one owner drives it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Support/ChildProcess.hpp"
#include "Support/RemoteDesktopKeyboard.hpp"
#include "Support/ServerProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {

class WaylandSession {
 public:
  enum class Desktop { sway, gnome };

  struct Options {
    Desktop desktop = Desktop::sway;
    bool portal = true;  // false: no portal at all (the missing-portal case)
    std::string outputSize = "1280x720";
    // A bar with its tray (swaybar): it also hosts the desktop's StatusNotifierItem watcher.
    // sway only.
    bool trayBar = false;
    // GNOME only: false starts no accessibility bus at all (a desktop without at-spi2-core's
    // launcher), where the share dialog cannot be answered through it either.
    bool accessibilityBus = true;
  };

  // Throws std::runtime_error when a part cannot be started (or a program is not installed).
  WaylandSession();
  explicit WaylandSession(Options options);
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // Whether the programs the session needs are installed (tests skip otherwise).
  static bool isAvailable(Desktop desktop = Desktop::sway);
  // The programs of `desktop` that are not installed, comma-separated; empty when none is
  // missing. For a test's skip message.
  static std::string missingPrograms(Desktop desktop);

  const std::string& busAddress() const noexcept { return busAddress_; }
  const std::string& waylandDisplay() const noexcept { return waylandDisplay_; }
  const std::filesystem::path& runtimeDirectory() const noexcept { return runtime_; }
  const std::filesystem::path& home() const noexcept { return home_; }

  // The session's environment: PATH and locale, HOME and the XDG folders inside the session's
  // folder, XDG_RUNTIME_DIR, WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE,
  // XDG_CURRENT_DESKTOP and the portal's back-end folder (XDG_DESKTOP_PORTAL_DIR).
  ChildProcess::Environment environment() const;

  // The argument vector prefix that runs a program as the session's user ("" when not root).
  std::vector<std::string> asSessionUser(std::vector<std::string> arguments) const;

  // Starts a program in the session, as its user; stopped with the session at the latest.
  ServerProcess& start(std::vector<std::string> arguments, const std::string& name);
  // Runs a program in the session to its end; its exit status.
  int run(std::vector<std::string> arguments) const;
  // Runs this test program again inside the session, as its user, with `filter` as its test
  // filter; its exit status (0 when every test passed). The portal serves only callers of the
  // session's own user, so in-session checks run in that child; isInsideSession() tells them apart.
  int runThisTestInSession(const std::string& filter) const;
  static bool isInsideSession();
  static constexpr const char* inSessionVariable = "ORLUME_TEST_INSIDE_WAYLAND_SESSION";
  // A folder the in-session run may leave notes in for the test that started it.
  static constexpr const char* reportFolderVariable = "ORLUME_TEST_WAYLAND_REPORT_FOLDER";
  std::filesystem::path reportFolder() const { return folder_.path() / "report"; }

  // Runs a sway command ("swaymsg ..."); its exit status. sway only.
  int swaymsg(std::vector<std::string> arguments) const;

  // GNOME only. Waits up to `within` for the portal's share dialog, chooses its first monitor
  // when sharing and presses the button whose name holds `answer` ("Share" or "Cancel"); whether
  // it was answered.
  bool answerShareDialog(const std::string& answer, std::chrono::seconds within) const;
  // GNOME only. Whether the portal's share dialog is open now.
  bool shareDialogIsOpen() const;
  // Whether the desktop's portal back-end (GNOME's or the wlroots one) still holds its name on
  // the session's bus: a back-end that crashed has let it go (nothing restarts it here).
  bool portalBackEndAnswers() const;
  // GNOME only. Types `text` (lower-case letters, digits, spaces) into the focused window.
  void type(const std::string& text);
  // GNOME only. Presses a combination of keys (X keysyms, in order) on the focused window.
  void press(const std::vector<uint32_t>& keysyms);
  // Clicks the left pointer button at (x, y) of the screen (GNOME only).
  void click(int x, int y);

  // A folder of the session's user (created, 0700), for a program the test runs as that user.
  std::filesystem::path userFolder(const std::string& name) const;

 private:
  void startSway();
  void startMutter();
  void startAccessibilityBus();
  void startPortal();
  void startPart(std::vector<std::string> arguments, const std::string& name,
                 const ChildProcess::Environment& extra = {});
  bool busHasName(const std::string& name) const;
  void chownToSessionUser(const std::filesystem::path& path) const;

  Options options_;
  TemporaryDirectory folder_;
  std::filesystem::path runtime_;
  std::filesystem::path home_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool dropPrivileges_ = false;
  std::string busAddress_;
  std::string waylandDisplay_;
  std::string swaySocket_;
  std::filesystem::path portalBackends_;
  std::vector<std::unique_ptr<ServerProcess>> parts_;  // stopped in reverse order
  std::unique_ptr<RemoteDesktopKeyboard> keyboard_;    // GNOME: stopped before the parts
};

}  // namespace orlume::testing
