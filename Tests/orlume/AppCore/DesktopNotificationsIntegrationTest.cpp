// The notice that the screen is recorded, told through the desktop's notification service: a
// stand-in org.freedesktop.Notifications on a private session bus takes the notifications and
// keeps what it was sent. Told once, across launches; a desktop without the service is asked
// again at the next launch.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Support/FakeBusService.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlume/AppCore/CaptureNotice.hpp"
#include "orlume/ManualExecutor.hpp"

namespace orlume::app {
namespace {

namespace fs = std::filesystem;

struct Shown {
  std::string appName, icon, summary, body;
  std::map<std::string, std::string> hints;  // the string-valued ones
  int32_t timeout = 0;
};

// The desktop's notification service as its published bus interface has it.
class StandInNotificationService {
 public:
  explicit StandInNotificationService(const std::string& address) : service_(address) {
    service_.addObject("/org/freedesktop/Notifications", "org.freedesktop.Notifications", table, this);
    service_.own("org.freedesktop.Notifications");
    service_.serve();
  }

  std::vector<Shown> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }

 private:
  static int notify(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StandInNotificationService*>(userdata);
    Shown shown;
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    uint32_t replaces = 0;
    if (sd_bus_message_read(message, "sus", &app, &replaces, &icon) < 0) return -EINVAL;
    if (sd_bus_message_read(message, "ss", &summary, &body) < 0) return -EINVAL;
    if (sd_bus_message_skip(message, "as") < 0) return -EINVAL;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return -EINVAL;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(message, "s", &key);
      const char* value = nullptr;
      if (sd_bus_message_read(message, "v", "s", &value) >= 0 && value) shown.hints[key] = value;
      sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    sd_bus_message_read(message, "i", &shown.timeout);
    shown.appName = app;
    shown.icon = icon;
    shown.summary = summary;
    shown.body = body;
    uint32_t id = 0;
    {
      std::lock_guard lock(self->mu_);
      self->shown_.push_back(shown);
      id = static_cast<uint32_t>(self->shown_.size());
    }
    return sd_bus_reply_method_return(message, "u", id);
  }

  static constexpr sd_bus_vtable table[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};

  std::mutex mu_;
  std::vector<Shown> shown_;
  testing::FakeBusService service_;  // last: it stops serving before what it fills goes
};

CaptureNotice::Facts dueFacts() {
  return {.read = true,
          .serviceRunning = true,
          .setupNeeded = false,
          .captureWaits = false,
          .paused = false,
          .heldBack = false,
          .trayShown = false};
}

// One launch of the app, as far as the notice goes: its notice over the kept file.
struct Launch {
  Launch(const fs::path& told, std::shared_ptr<DesktopNotifier> notifier)
      : notice(SetupDecision(told), std::move(notifier), executor, [this](std::string_view line) { log.emplace_back(line); }) {}
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  std::vector<std::string> log;
  CaptureNotice notice;
};

TEST(DesktopNotificationsIntegration, TheScreenBeingRecordedIsToldOnceAcrossLaunchesWithHowToReachTheApp) {
  testing::PrivateSessionBus bus;
  StandInNotificationService service(bus.address());
  testing::TemporaryDirectory folder;
  const fs::path told = folder / "state" / CaptureNotice::fileName;
  const AppReach noTray{.tray = false, .hotKey = std::nullopt};
  {
    Launch first(told, makeDesktopNotifier(bus.address()));
    CaptureNotice::Facts waits = dueFacts();
    waits.captureWaits = true;  // the share dialog not answered yet
    first.notice.consider(waits, noTray);
    first.executor->drain();
    EXPECT_TRUE(service.shown().empty());
    first.notice.consider(dueFacts(), noTray);
    first.notice.consider(dueFacts(), noTray);  // the next poll, before the answer came
    first.executor->drain();
    first.notice.consider(dueFacts(), noTray);
    first.executor->drain();
    EXPECT_TRUE(first.log.empty()) << first.log.front();
  }
  const auto shown = service.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].appName, "Orlume");
  EXPECT_EQ(shown[0].summary, "Orlume is recording your screen");
  EXPECT_NE(shown[0].body.find("launch Orlume again"), std::string::npos) << shown[0].body;
  EXPECT_NE(shown[0].body.find("no tray icon"), std::string::npos) << shown[0].body;
  EXPECT_EQ(shown[0].hints.at("desktop-entry"), "cc.zunt.orlume");
  EXPECT_TRUE(fs::exists(told));

  Launch second(told, makeDesktopNotifier(bus.address()));
  second.notice.consider(dueFacts(), noTray);
  second.executor->drain();
  EXPECT_EQ(service.shown().size(), 1u) << "told at an earlier launch";
}

TEST(DesktopNotificationsIntegration, ADesktopWithoutTheServiceIsAskedAgainAtTheNextLaunchOnly) {
  testing::PrivateSessionBus bus;
  testing::TemporaryDirectory folder;
  const fs::path told = folder / "state" / CaptureNotice::fileName;
  const AppReach noTray{.tray = false, .hotKey = "Ctrl+Alt+R"};
  {
    Launch first(told, makeDesktopNotifier(bus.address()));
    first.notice.consider(dueFacts(), noTray);
    first.executor->drain();
    EXPECT_FALSE(fs::exists(told));
    ASSERT_EQ(first.log.size(), 1u);
    EXPECT_NE(first.log[0].find("tried again at the next launch"), std::string::npos) << first.log[0];
    first.notice.consider(dueFacts(), noTray);
    first.executor->drain();
    EXPECT_EQ(first.log.size(), 1u) << "asked once per launch";
  }
  StandInNotificationService service(bus.address());
  ASSERT_TRUE(bus.waitForName("org.freedesktop.Notifications", std::chrono::seconds(10)));
  Launch second(told, makeDesktopNotifier(bus.address()));
  second.notice.consider(dueFacts(), noTray);
  second.executor->drain();
  ASSERT_EQ(service.shown().size(), 1u);
  EXPECT_NE(service.shown()[0].body.find("Ctrl+Alt+R opens recall."), std::string::npos) << service.shown()[0].body;
  EXPECT_TRUE(fs::exists(told));
}

}  // namespace
}  // namespace orlume::app
