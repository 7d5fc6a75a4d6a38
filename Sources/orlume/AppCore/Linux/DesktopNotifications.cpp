// The freedesktop notification service (org.freedesktop.Notifications) over sd-bus: one Notify
// call per notification, on a connection made for it.
#include <systemd/sd-bus.h>

#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"
#include "orlume/AppCore/CaptureNotice.hpp"

namespace orlume::app {

namespace {

constexpr uint64_t kAnswerWithinMicroseconds = 5'000'000;

class FreedesktopNotifier final : public DesktopNotifier {
 public:
  explicit FreedesktopNotifier(std::optional<std::string> busAddress) : busAddress_(std::move(busAddress)) {}

  bool notify(const std::string& summary, const std::string& body) override {
    sd_bus* bus = session_bus::connect(busAddress_);
    if (bus == nullptr) return false;
    sd_bus_set_method_call_timeout(bus, kAnswerWithinMicroseconds);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The desktop entry names the program, so the desktop shows its name and icon.
    const int called = sd_bus_call_method(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                          "org.freedesktop.Notifications", "Notify", &error, &reply, "susssasa{sv}i",
                                          "Orlume", 0u, "", summary.c_str(), body.c_str(), 0, 1, "desktop-entry", "s",
                                          "cc.zunt.orlume", -1);
    uint32_t id = 0;
    const bool taken = called >= 0 && sd_bus_message_read(reply, "u", &id) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return taken;
  }

 private:
  const std::optional<std::string> busAddress_;
};

}  // namespace

std::shared_ptr<DesktopNotifier> makeDesktopNotifier(std::optional<std::string> busAddress) {
  return std::make_shared<FreedesktopNotifier>(std::move(busAddress));
}

}  // namespace orlume::app
