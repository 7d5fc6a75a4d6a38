#include "OrlumeCore/OSLifecycle/Linux/AccessibilityBusStatus.hpp"

#include <gtest/gtest.h>

namespace orlume::accessibility_bus_status {
namespace {

// Which programs on the accessibility bus are ones the user works in, by the name they give
// there and the program file they run.
TEST(AccessibilityBusStatus, OnlyProgramsTheUserRunsCount) {
  struct Case {
    const char* name;
    const char* executable;
    bool counts;
  };
  const Case cases[] = {
      {"gedit", "/usr/bin/gedit", true},
      {"zenity", "", true},  // its process could not be seen
      {"Firefox", "/usr/lib/firefox/firefox", true},
      {"libexec-viewer", "/home/user/bin/libexec-viewer", true},  // the word, not the folder
      {"orlume", "/usr/bin/orlume", false},
      {"Orlume", "", false},
      {"Main window", "/opt/orlume/bin/orlume", false},  // the app, whatever it calls itself
      {"xdg-desktop-portal-gnome", "/usr/libexec/xdg-desktop-portal-gnome", false},
      {"xdg-desktop-portal-gtk", "", false},
      {"gnome-shell", "/usr/bin/gnome-shell", false},
      {"gsd-media-keys", "", false},
      {"ibus-ui-gtk3", "/usr/bin/ibus-ui-gtk3", false},
      {"evolution-alarm-notify", "/usr/libexec/evolution-data-server/evolution-alarm-notify", false},
      {"sharing-helper", "/tmp/x/libexec/python3", false},
      {"", "/usr/bin/gedit", false},
      {"  ", "/usr/bin/gedit", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isUsersProgram(c.name, c.executable), c.counts) << "'" << c.name << "' " << c.executable;
  }
}

}  // namespace
}  // namespace orlume::accessibility_bus_status
