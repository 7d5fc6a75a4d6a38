// The lock monitor against a private D-Bus daemon on which the test plays logind's session
// object and the screensaver, with their real names, paths, interfaces and signals.
#include "OrlumeCore/Capture/Linux/ScreenLockMonitor.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"
#include "Support/FakeBusService.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::waitForCondition;

constexpr const char* sessionPath = "/org/freedesktop/login1/session/_31";

// logind's manager and one session, and org.freedesktop.ScreenSaver, served on one bus.
class FakeSessionServices {
 public:
  FakeSessionServices(const std::string& address, bool locked, bool screenSaverActive)
      : locked_(locked), active_(screenSaverActive), service_(address) {
    service_.addObject("/org/freedesktop/login1", "org.freedesktop.login1.Manager", managerTable, this);
    service_.addObject(sessionPath, "org.freedesktop.login1.Session", sessionTable, this);
    service_.addObject("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", saverTable, this);
    service_.own("org.freedesktop.login1");
    service_.own("org.freedesktop.ScreenSaver");
    service_.serve();
  }

  void setLocked(bool locked) {
    service_.locked([&](sd_bus* bus) {
      locked_ = locked;
      sd_bus_emit_properties_changed(bus, sessionPath, "org.freedesktop.login1.Session", "LockedHint", nullptr);
    });
  }
  void setScreenSaverActive(bool active) {
    service_.locked([&](sd_bus* bus) {
      active_ = active;
      sd_bus_emit_signal(bus, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", "b",
                         static_cast<int>(active));
    });
  }

 private:
  static int getSession(sd_bus_message* message, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "o", sessionPath);
  }
  static int lockedHint(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", static_cast<int>(static_cast<FakeSessionServices*>(self)->locked_.load()));
  }
  static int getActive(sd_bus_message* message, void* self, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "b", static_cast<int>(static_cast<FakeSessionServices*>(self)->active_.load()));
  }

  static constexpr sd_bus_vtable managerTable[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_METHOD("GetSession", "s", "o", getSession, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable sessionTable[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("LockedHint", "b", lockedHint, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable saverTable[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_METHOD("GetActive", "", "b", getActive, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("ActiveChanged", "b", 0), SD_BUS_VTABLE_END};

  std::atomic<bool> locked_;
  std::atomic<bool> active_;
  testing::FakeBusService service_;  // last: it stops serving before the state above goes
};

struct Recorded {
  std::mutex mu;
  std::vector<std::string> lines;
  ScreenLockMonitor::Log log() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
    };
  }
};

TEST(ScreenLockMonitorIntegrationTest, AScreenLockedBeforeTheStartCountsAsLockedAtOnce) {
  testing::PrivateSessionBus bus;
  FakeSessionServices services(bus.address(), /*locked=*/true, /*screenSaverActive=*/false);
  Recorded recorded;
  auto monitor = ScreenLockMonitor::make({bus.address(), bus.address()}, recorded.log());
  EXPECT_TRUE(monitor->isLocked());

  services.setLocked(false);
  EXPECT_TRUE(waitForCondition([&] { return !monitor->isLocked(); }, 5s));
  services.setLocked(true);
  EXPECT_TRUE(waitForCondition([&] { return monitor->isLocked(); }, 5s));
}

TEST(ScreenLockMonitorIntegrationTest, FollowsTheScreensaverAsTheOtherSource) {
  testing::PrivateSessionBus bus;
  FakeSessionServices services(bus.address(), false, /*screenSaverActive=*/true);
  auto monitor = ScreenLockMonitor::make({bus.address(), bus.address()});
  EXPECT_TRUE(monitor->isLocked());  // read at start from GetActive
  services.setScreenSaverActive(false);
  EXPECT_TRUE(waitForCondition([&] { return !monitor->isLocked(); }, 5s));
  services.setScreenSaverActive(true);
  EXPECT_TRUE(waitForCondition([&] { return monitor->isLocked(); }, 5s));
  // The last announcement wins, whichever source made it.
  services.setLocked(false);
  EXPECT_TRUE(waitForCondition([&] { return !monitor->isLocked(); }, 5s));
}

TEST(ScreenLockMonitorIntegrationTest, FollowsGnomesOwnScreensaverInterfaceToo) {
  testing::PrivateSessionBus bus;
  FakeSessionServices services(bus.address(), false, false);
  auto monitor = ScreenLockMonitor::make({bus.address(), bus.address()});
  ASSERT_FALSE(monitor->isLocked());
  sd_bus* raw = session_bus::connect(bus.address());
  ASSERT_NE(raw, nullptr);
  for (const bool active : {true, false}) {
    ASSERT_GE(sd_bus_emit_signal(raw, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", "b",
                                 static_cast<int>(active)),
              0);
    sd_bus_flush(raw);
    EXPECT_TRUE(waitForCondition([&] { return monitor->isLocked() == active; }, 5s)) << active;
  }
  sd_bus_flush_close_unref(raw);
}

TEST(ScreenLockMonitorIntegrationTest, WithoutAnySourceTheScreenCountsAsUnlockedAndTheLogSaysWhy) {
  testing::PrivateSessionBus bus;  // nothing serves logind or the screensaver here
  Recorded recorded;
  auto monitor = ScreenLockMonitor::make({"unix:path=/nonexistent/orlume-bus", bus.address()}, recorded.log());
  EXPECT_FALSE(monitor->isLocked());
  std::lock_guard lock(recorded.mu);
  ASSERT_EQ(recorded.lines.size(), 2u);
  EXPECT_NE(recorded.lines[0].find("logind session lock state unavailable"), std::string::npos) << recorded.lines[0];
  EXPECT_NE(recorded.lines[1].find("org.freedesktop.ScreenSaver state unavailable"), std::string::npos) << recorded.lines[1];
}

}  // namespace
}  // namespace orlume
