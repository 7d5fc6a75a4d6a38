#include "orlume/AppCore/QtPlatformChoice.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orlume::app {
namespace {

TEST(QtPlatformChoiceTest, AWaylandSessionRunsOnWaylandWithoutTheXDisplay) {
  using Variables = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Variables variables;
    QtPlatformChoice expected;
  } cases[] = {
      // XWayland's DISPLAY beside the compositor's own: Qt would be asked for nothing, and the sound
      // client would still open X.
      {"sway with XWayland", {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}}, {"wayland", true}},
      {"the login manager says Wayland", {{"XDG_SESSION_TYPE", "wayland"}}, {"wayland", true}},
      {"an X11 session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, {std::nullopt, false}},
      {"no session at all", {}, {std::nullopt, false}},
      {"an empty WAYLAND_DISPLAY is none", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, {std::nullopt, false}},
      {"the user's X choice stands", {{"WAYLAND_DISPLAY", "wayland-1"}, {"QT_QPA_PLATFORM", "xcb"}},
       {std::nullopt, false}},
      {"a fallback to X keeps the display", {{"WAYLAND_DISPLAY", "wayland-1"}, {"QT_QPA_PLATFORM", "wayland;xcb"}},
       {std::nullopt, false}},
      {"the user's Wayland choice stands", {{"WAYLAND_DISPLAY", "wayland-1"}, {"QT_QPA_PLATFORM", "wayland-egl"}},
       {std::nullopt, true}},
      {"an empty QT_QPA_PLATFORM names nothing", {{"WAYLAND_DISPLAY", "wayland-1"}, {"QT_QPA_PLATFORM", ""}},
       {"wayland", true}},
      {"a list of separators names nothing", {{"WAYLAND_DISPLAY", "wayland-1"}, {"QT_QPA_PLATFORM", ";;"}},
       {std::nullopt, false}},
  };
  for (const auto& c : cases) {
    const auto environment = [&](std::string_view name) -> std::optional<std::string> {
      const auto found = c.variables.find(std::string(name));
      if (found == c.variables.end()) return std::nullopt;
      return found->second;
    };
    const QtPlatformChoice choice = chooseQtPlatform(environment);
    EXPECT_EQ(choice.platform, c.expected.platform) << c.name;
    EXPECT_EQ(choice.clearsXDisplay, c.expected.clearsXDisplay) << c.name;
  }
}

}  // namespace
}  // namespace orlume::app
