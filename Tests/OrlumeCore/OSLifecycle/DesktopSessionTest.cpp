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

TEST(DesktopSessionTest, TheLogLineNamesTheChosenLayers) {
  EXPECT_EQ(toString(DesktopSession::wayland), "wayland");
  EXPECT_EQ(toString(DesktopSession::x11), "x11");
  EXPECT_NE(desktopSessionLine(DesktopSession::wayland).find("portal"), std::string::npos);
  EXPECT_NE(desktopSessionLine(DesktopSession::x11).find("X11"), std::string::npos);
}

}  // namespace
}  // namespace orlume
