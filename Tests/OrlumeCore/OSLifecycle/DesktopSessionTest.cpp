#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orlume {
namespace {

TEST(DesktopSessionTest, WaylandIsChosenOnlyWhereTheSessionSaysSo) {
  struct Case {
    std::map<std::string, std::string> environment;
    DesktopSession expected;
  };
  const std::vector<Case> cases = {
      {{}, DesktopSession::x11},
      {{{"DISPLAY", ":0"}}, DesktopSession::x11},
      {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, DesktopSession::x11},
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, DesktopSession::x11},  // set but empty: no compositor
      {{{"XDG_SESSION_TYPE", "tty"}}, DesktopSession::x11},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, DesktopSession::wayland},
      // XWayland's DISPLAY beside a compositor is still a Wayland session.
      {{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}}, DesktopSession::wayland},
      // A service started without the compositor's variables still knows its session type.
      {{{"XDG_SESSION_TYPE", "wayland"}}, DesktopSession::wayland},
  };
  for (const Case& c : cases) {
    const DesktopSession chosen = chooseDesktopSession([&](std::string_view name) -> std::optional<std::string> {
      const auto found = c.environment.find(std::string(name));
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    });
    std::string described;
    for (const auto& [name, value] : c.environment) described += name + "=" + value + " ";
    EXPECT_EQ(chosen, c.expected) << described;
  }
}

// sway names the window with the keyboard itself; other Wayland desktops only over the
// accessibility bus; X11 through the X server, whatever else is set.
TEST(DesktopSessionTest, TheWindowTellerIsSwayOnlyWhereSwaysSocketIsSet) {
  const struct {
    DesktopSession session;
    std::map<std::string, std::string> environment;
    WindowTeller expected;
  } cases[] = {
      {DesktopSession::x11, {}, WindowTeller::xServer},
      {DesktopSession::x11, {{"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}}, WindowTeller::xServer},
      {DesktopSession::wayland, {}, WindowTeller::accessibilityBus},
      {DesktopSession::wayland, {{"XDG_CURRENT_DESKTOP", "GNOME"}}, WindowTeller::accessibilityBus},
      {DesktopSession::wayland, {{"SWAYSOCK", ""}}, WindowTeller::accessibilityBus},  // set but empty
      {DesktopSession::wayland, {{"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}}, WindowTeller::sway},
  };
  for (const auto& c : cases) {
    const WindowTeller chosen = chooseWindowTeller(c.session, [&](std::string_view name) -> std::optional<std::string> {
      const auto found = c.environment.find(std::string(name));
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    });
    std::string described = toString(c.session) + " ";
    for (const auto& [name, value] : c.environment) described += name + "=" + value + " ";
    EXPECT_EQ(chosen, c.expected) << described;
  }
}

// The start line credits the windows to what really tells them on each session.
TEST(DesktopSessionTest, TheStartLineCreditsWindowsToWhatTellsThem) {
  const struct {
    WindowTeller teller;
    const char* line;
  } cases[] = {
      {WindowTeller::xServer, "session: X11 — screen, windows and idle time through the X server"},
      {WindowTeller::sway,
       "session: Wayland — screen through the desktop portal and PipeWire, windows through sway, idle and lock "
       "through logind"},
      {WindowTeller::accessibilityBus,
       "session: Wayland — screen through the desktop portal and PipeWire, windows through the accessibility bus, "
       "idle and lock through logind"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopSessionLine(c.teller), c.line);
}

// Where only the accessibility bus names windows, the line says what it names now: none where no
// bus answers, GTK's programs only with the desktop's setting off. The X server and sway name
// them whatever the bus does.
TEST(DesktopSessionTest, TheStartLineSaysWindowsAreNotKnownWhereNoAccessibilityBusAnswers) {
  const std::string prefix = "session: Wayland — screen through the desktop portal and PipeWire, ";
  const std::string suffix = ", idle and lock through logind";
  EXPECT_EQ(desktopSessionLine(WindowTeller::accessibilityBus, std::nullopt),
            prefix +
                "which window is shown is not known: no accessibility bus answers in this session (it would tell "
                "once the bus runs, at-spi2-core, with the desktop's accessibility setting on)" +
                suffix);
  EXPECT_EQ(desktopSessionLine(WindowTeller::accessibilityBus, false),
            prefix +
                "windows through the accessibility bus for programs built with GTK only, with the desktop's "
                "accessibility setting off" +
                suffix);
  EXPECT_EQ(desktopSessionLine(WindowTeller::accessibilityBus, true), desktopSessionLine(WindowTeller::accessibilityBus));
  EXPECT_EQ(desktopSessionLine(WindowTeller::sway, std::nullopt), desktopSessionLine(WindowTeller::sway));
  EXPECT_EQ(desktopSessionLine(WindowTeller::xServer, std::nullopt), desktopSessionLine(WindowTeller::xServer));
  // The bus is asked only where it tells the windows, and its answer is the line's.
  int asked = 0;
  const std::function<std::optional<bool>()> noBus = [&asked]() -> std::optional<bool> {
    ++asked;
    return std::nullopt;
  };
  EXPECT_EQ(desktopSessionLine(WindowTeller::xServer, noBus), desktopSessionLine(WindowTeller::xServer));
  EXPECT_EQ(desktopSessionLine(WindowTeller::sway, noBus), desktopSessionLine(WindowTeller::sway));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(desktopSessionLine(WindowTeller::accessibilityBus, noBus),
            desktopSessionLine(WindowTeller::accessibilityBus, std::nullopt));
  EXPECT_EQ(asked, 1);
}

TEST(DesktopSessionTest, TheLogLineNamesTheChosenLayers) {
  EXPECT_EQ(toString(DesktopSession::wayland), "wayland");
  EXPECT_EQ(toString(DesktopSession::x11), "x11");
  EXPECT_NE(desktopSessionLine(DesktopSession::wayland).find("portal"), std::string::npos);
  EXPECT_NE(desktopSessionLine(DesktopSession::x11).find("X11"), std::string::npos);
}

}  // namespace
}  // namespace orlume
