// The app's recall hot key in a Wayland session, inside its own controller: with the desktop
// portal's global shortcuts played on a private bus, a press of the bound shortcut toggles the
// recall panel as Alt+Space does on X11, and no key is grabbed through X.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "Support/FakeGlobalShortcutsPortal.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "orlume/AppTestSupport.hpp"
#include "orlume/UI/AppController.hpp"
#include "orlume/UI/QtTestApplication.hpp"

namespace orlume::ui {
namespace {

using namespace std::chrono_literals;

TEST(WaylandRecallShortcutIntegrationTest, ThePortalsShortcutTogglesTheRecallPanel) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  testing::qtTestApplication();
  testing::PrivateSessionBus bus;
  testing::FakeGlobalShortcutsPortal portal(bus.address(), {});

  testing::AppHarness harness;
  harness.environment["WAYLAND_DISPLAY"] = "wayland-1";
  harness.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  std::ostringstream out;
  std::ostringstream err;
  app::AppCommandContext context = harness.makeContext(out, err);
  {
    AppController controller(context);
    controller.applicationDidFinishLaunching();
    EXPECT_EQ(controller.hotKey(), nullptr);
    ASSERT_NE(controller.recallShortcut(), nullptr);
    const auto bound = [&] { return err.str().find("Orlume: the recall hot key is Alt+Space") != std::string::npos; };
    ASSERT_TRUE(testing::processEventsUntil(bound, 10s)) << err.str();
    controller.hidePanel();
    ASSERT_FALSE(controller.panel()->isVisible());

    portal.press(portal.sessionHandle(), "recall");
    ASSERT_TRUE(testing::processEventsUntil([&] { return controller.panel()->isVisible(); }, 10s));
    // The shortcut hides the panel only once it has the keyboard; a shown panel without it is
    // brought forward instead.
    controller.panel()->activateWindow();
    ASSERT_TRUE(testing::processEventsUntil([&] { return controller.panel()->isActiveWindow(); }, 10s));
    portal.press(portal.sessionHandle(), "recall");
    EXPECT_TRUE(testing::processEventsUntil([&] { return !controller.panel()->isVisible(); }, 10s));
    controller.applicationWillTerminate();
  }
  EXPECT_EQ(err.str().find("Alt+Space global hotkey"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace orlume::ui
