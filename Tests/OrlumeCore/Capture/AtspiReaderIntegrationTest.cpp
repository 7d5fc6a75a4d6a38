// The accessibility reader where the session has no accessibility bus: every reading is absent
// and nothing ends the process (the library itself would abort on a later call); the Wayland
// context, which has no other source of windows, then names no application at all.
#include "OrlumeCore/Capture/Linux/AtspiReader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "OrlumeCore/Capture/Linux/SystemSecureFieldDetector.hpp"
#include "OrlumeCore/Capture/Linux/WaylandContextProvider.hpp"
#include "Support/PrivateSessionBus.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;

TEST(AtspiReaderIntegrationTest, WithoutAnAccessibilityBusEveryReadingIsAbsent) {
  // A session bus on which nobody offers org.a11y.Bus, and no other way to find one.
  testing::PrivateSessionBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  auto& reader = AtspiReader::shared();
  const auto deadline = [] { return std::chrono::steady_clock::now() + 5s; };
  EXPECT_FALSE(reader.isAvailable(deadline()));
  EXPECT_FALSE(reader.documentUrl(::getpid(), deadline()));
  EXPECT_TRUE(reader.windowText(::getpid(), deadline()).empty());
  EXPECT_FALSE(reader.focusedIsPasswordField(std::nullopt, deadline()));
  EXPECT_FALSE(SystemSecureFieldDetector().isSecureFieldFocused());
  EXPECT_FALSE(reader.activeWindow(deadline()).has_value());

  // A Wayland session without the bus knows no window and says so: nothing is guessed.
  WaylandContextProvider wayland(nullptr, nullptr);
  const CaptureContext context = wayland.currentContext();
  EXPECT_FALSE(context.appBundleId);
  EXPECT_FALSE(context.appName);
  EXPECT_FALSE(context.windowTitle);
  EXPECT_FALSE(context.url);
  const auto displays = wayland.currentDisplayContexts();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_TRUE(displays[0].isForeground);
  EXPECT_FALSE(displays[0].context.appBundleId);
  EXPECT_TRUE(wayland.foregroundAccessibleText().empty());
}

}  // namespace
}  // namespace orlume
