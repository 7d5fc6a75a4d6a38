// The unit status reader against a private D-Bus daemon on which the test plays the user's
// systemd manager, with its real name, paths, method and properties (a user manager cannot be
// started in a test), and the daemon lifecycle reading the registration through it.
#include "OrlumeCore/OSLifecycle/Linux/SystemdUnitStatusReader.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <string>
#include <vector>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "Support/FakeBusService.hpp"
#include "Support/PrivateSessionBus.hpp"

namespace orlume {
namespace {

constexpr const char* kUnitPath = "/org/freedesktop/systemd1/unit/cc_2ezunt_2eorlume_2edaemon_2eservice";

// org.freedesktop.systemd1 with LoadUnit and one unit object whose two states the test sets.
class FakeUserManager {
 public:
  explicit FakeUserManager(const std::string& address) : service_(address) {
    service_.addObject("/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", managerTable, this);
    service_.addObject(kUnitPath, "org.freedesktop.systemd1.Unit", unitTable, this);
    service_.own("org.freedesktop.systemd1");
    service_.serve();
  }

  void set(std::string loadState, std::string unitFileState) {
    service_.locked([&](sd_bus*) {
      loadState_ = std::move(loadState);
      unitFileState_ = std::move(unitFileState);
    });
  }
  std::string lastLoaded() {
    std::string name;
    service_.locked([&](sd_bus*) { name = lastLoaded_; });
    return name;
  }

 private:
  // Handlers run on the serving thread, which the test holds off while it changes the states.
  static int loadUnit(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* name = nullptr;
    if (sd_bus_message_read(message, "s", &name) < 0) return -EINVAL;
    static_cast<FakeUserManager*>(self)->lastLoaded_ = name;
    return sd_bus_reply_method_return(message, "o", kUnitPath);
  }
  static int loadState(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", static_cast<FakeUserManager*>(self)->loadState_.c_str());
  }
  static int unitFileState(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                           sd_bus_error*) {
    return sd_bus_message_append(reply, "s", static_cast<FakeUserManager*>(self)->unitFileState_.c_str());
  }

  static constexpr sd_bus_vtable managerTable[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_METHOD("LoadUnit", "s", "o", loadUnit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable unitTable[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("LoadState", "s", loadState, 0, 0),
      SD_BUS_PROPERTY("UnitFileState", "s", unitFileState, 0, 0), SD_BUS_VTABLE_END};

  std::string loadState_ = "not-found";
  std::string unitFileState_;
  std::string lastLoaded_;
  testing::FakeBusService service_;  // last: it stops serving before the state above goes
};

DaemonLifecycle lifecycleOver(std::shared_ptr<const UnitStatusReader> reader) {
  return DaemonLifecycle(DaemonLifecycle::Setup{.serviceControl = nullptr,
                                                .directories = XdgDirectories(),
                                                .daemonProgram = {},
                                                .appProgram = {},
                                                .unitStatusReader = std::move(reader)});
}

TEST(SystemdUnitStatusReaderIntegrationTest, ReadsTheRegistrationAsTheManagerReportsIt) {
  testing::PrivateSessionBus bus;
  FakeUserManager manager(bus.address());
  auto reader = std::make_shared<SystemdUnitStatusReader>(SystemdUnitStatusReader::Options{.busAddress = bus.address()});
  const DaemonLifecycle lifecycle = lifecycleOver(reader);

  struct Case {
    const char* loadState;
    const char* unitFileState;
    DaemonLifecycle::Status status;
  };
  const std::vector<Case> cases = {
      {"not-found", "", DaemonLifecycle::Status::notRegistered},
      {"loaded", "enabled", DaemonLifecycle::Status::enabled},
      {"loaded", "enabled-runtime", DaemonLifecycle::Status::enabled},
      {"loaded", "disabled", DaemonLifecycle::Status::notRegistered},
      {"masked", "masked", DaemonLifecycle::Status::requiresApproval},
      {"error", "", DaemonLifecycle::Status::notFound},
      {"loaded", "static", DaemonLifecycle::Status::unknown},
  };
  for (const Case& c : cases) {
    manager.set(c.loadState, c.unitFileState);
    EXPECT_EQ(reader->read(DaemonLifecycle::unitName),
              (UnitFileStatus{.loadState = c.loadState, .unitFileState = c.unitFileState}));
    EXPECT_EQ(lifecycle.status(), c.status) << c.loadState << " " << c.unitFileState;
  }
  EXPECT_EQ(manager.lastLoaded(), DaemonLifecycle::unitName);
}

TEST(SystemdUnitStatusReaderIntegrationTest, WithoutAManagerTheRegistrationIsUnknownUntilOneAnswers) {
  testing::PrivateSessionBus bus;  // nobody serves the manager here yet
  auto reader = std::make_shared<SystemdUnitStatusReader>(
      SystemdUnitStatusReader::Options{.busAddress = bus.address(), .timeoutMs = 2'000});
  EXPECT_FALSE(reader->read(DaemonLifecycle::unitName).has_value());
  EXPECT_EQ(lifecycleOver(reader).status(), DaemonLifecycle::Status::unknown);

  // A manager that comes up later is found by the next call.
  FakeUserManager manager(bus.address());
  manager.set("loaded", "enabled");
  EXPECT_EQ(lifecycleOver(reader).status(), DaemonLifecycle::Status::enabled);

  // No bus at all.
  SystemdUnitStatusReader nowhere({.busAddress = "unix:path=/nonexistent/orlume-bus"});
  EXPECT_FALSE(nowhere.read(DaemonLifecycle::unitName).has_value());
}

}  // namespace
}  // namespace orlume
