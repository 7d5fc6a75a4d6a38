// A password manager is known by the name its window gives on the accessibility bus, whatever
// process draws it: a window whose program calls itself as a password manager does, read as a
// Wayland session reads the active window, is skipped by the privacy gate; the same window under
// another name is not. (Over X the window class names it, which the daemon's own tests cover.)
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Capture/Linux/WaylandContextProvider.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"
#include "Support/AccessibleX11DesktopTest.hpp"
#include "Support/ApplicationWindow.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;

class BlockedApplicationNamesIntegrationTest : public testing::AccessibleX11DesktopTest {};

TEST_F(BlockedApplicationNamesIntegrationTest, AWindowIsSkippedByTheNameItsProgramGivesOnTheAccessibilityBus) {
  const struct {
    const char* application;
    bool blocked;
  } cases[] = {
      {"KeePassXC", true},
      {"seahorse", true},
      {"secrets", true},
      {"notekeeper", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.application);
    const std::string title = std::string("Vault of ") + c.application;
    auto window = testing::showApplicationWindow(
        *bus_, *x_, {{"kind", "page"}, {"title", title}, {"application", c.application}, {"lines", {"Entry otter"}}},
        {"--x", "0", "--y", "0", "--width", "600", "--height", "300"});
    ASSERT_EQ(x_->run({"xdotool", "search", "--sync", "--name", "^" + title + "$", "windowactivate", "--sync"}), 0);

    WaylandContextProvider overBus(nullptr, nullptr, WaylandContextProvider::Options{.windowDeadline = 5s});
    CaptureContext read;
    EXPECT_TRUE(testing::waitForCondition(
        [&] {
          read = overBus.currentContext();
          return read.windowTitle == title;
        },
        20s, 250ms))
        << read.windowTitle.value_or("no active window");
    EXPECT_EQ(read.appName, c.application);
    EXPECT_EQ(PrivacyGate::exclusion(read, false, PrivacyConfig::defaults()).has_value(), c.blocked)
        << read.appBundleId.value_or("-") << " / " << read.appName.value_or("-");

    window->stop();
  }
}

}  // namespace
}  // namespace orlume
