// The accessibility reader where the session has no accessibility bus: every reading is absent
// and nothing ends the process (the library itself would abort on a later call).
#include "OrlumeCore/Capture/Linux/AtspiReader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "OrlumeCore/Capture/Linux/SystemSecureFieldDetector.hpp"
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
}

}  // namespace
}  // namespace orlume
