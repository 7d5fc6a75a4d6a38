#include "OrlumeCore/Capture/Linux/ScreenLockMonitor.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace orlume {

namespace {

constexpr const char* loginService = "org.freedesktop.login1";
constexpr const char* loginManagerPath = "/org/freedesktop/login1";
constexpr const char* loginManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* loginSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* screenSaverService = "org.freedesktop.ScreenSaver";
constexpr const char* screenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* screenSaverInterface = "org.freedesktop.ScreenSaver";
// GNOME's shell announces its lock screen on an interface of its own.
constexpr const char* gnomeScreenSaverInterface = "org.gnome.ScreenSaver";

std::string errorText(int negativeErrno, const sd_bus_error* error = nullptr) {
  if (error != nullptr && sd_bus_error_is_set(error) && error->message != nullptr) return error->message;
  return std::strerror(-negativeErrno);
}

// An sd-bus connection to `address`, or to the default bus of that kind when it is empty.
sd_bus* connect(const std::string& address, bool system, std::string& problem) {
  sd_bus* bus = nullptr;
  int r;
  if (address.empty()) {
    r = system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
  } else {
    r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
  }
  if (r < 0) {
    problem = errorText(r);
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

}  // namespace

struct ScreenLockMonitor::Buses {
  sd_bus* system = nullptr;
  sd_bus* session = nullptr;
  sd_bus_slot* sessionPropertiesSlot = nullptr;
  sd_bus_slot* screenSaverSlot = nullptr;
  sd_bus_slot* gnomeScreenSaverSlot = nullptr;
  std::string sessionPath;

  ~Buses() {
    sd_bus_slot_unref(sessionPropertiesSlot);
    sd_bus_slot_unref(screenSaverSlot);
    sd_bus_slot_unref(gnomeScreenSaverSlot);
    sd_bus_flush_close_unref(system);
    sd_bus_flush_close_unref(session);
  }
};

// The signal handlers, befriended so that they can set the state.
struct ScreenLockCallbacks {
  static std::optional<bool> readLockedHint(sd_bus* bus, const std::string& path, std::string& problem) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int locked = 0;
    const int r = sd_bus_get_property_trivial(bus, loginService, path.c_str(), loginSessionInterface, "LockedHint",
                                              &error, 'b', &locked);
    if (r < 0) {
      problem = errorText(r, &error);
      sd_bus_error_free(&error);
      return std::nullopt;
    }
    return locked != 0;
  }

  // PropertiesChanged(s interface, a{sv} changed, as invalidated) of the logind session.
  static int onSessionProperties(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* monitor = static_cast<ScreenLockMonitor*>(userdata);
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0 || interface == nullptr ||
        std::strcmp(interface, loginSessionInterface) != 0) {
      return 0;
    }
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
      const char* name = nullptr;
      if (sd_bus_message_read(message, "s", &name) < 0) return 0;
      if (name != nullptr && std::strcmp(name, "LockedHint") == 0) {
        int locked = 0;
        if (sd_bus_message_read(message, "v", "b", &locked) >= 0) monitor->setLocked(locked != 0, "logind");
      } else if (sd_bus_message_skip(message, "v") < 0) {
        return 0;
      }
      sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    // A property announced as invalidated carries no value: ask for it.
    if (sd_bus_message_enter_container(message, 'a', "s") < 0) return 0;
    const char* invalidated = nullptr;
    while (sd_bus_message_read(message, "s", &invalidated) > 0) {
      if (invalidated != nullptr && std::strcmp(invalidated, "LockedHint") == 0) {
        std::string problem;
        const auto path = sd_bus_message_get_path(message);
        if (path == nullptr) continue;
        if (const auto locked = readLockedHint(sd_bus_message_get_bus(message), path, problem)) {
          monitor->setLocked(*locked, "logind");
        }
      }
    }
    return 0;
  }

  // ActiveChanged(b) of the screensaver.
  static int onScreenSaverActive(sd_bus_message* message, void* userdata, sd_bus_error*) {
    int active = 0;
    if (sd_bus_message_read(message, "b", &active) >= 0) {
      static_cast<ScreenLockMonitor*>(userdata)->setLocked(active != 0, "screensaver");
    }
    return 0;
  }
};

ScreenLockMonitor::ScreenLockMonitor(Log log) : log_(std::move(log)), buses_(std::make_unique<Buses>()) {}

std::unique_ptr<ScreenLockMonitor> ScreenLockMonitor::make() { return make(Options{}); }

std::unique_ptr<ScreenLockMonitor> ScreenLockMonitor::make(Options options, Log log) {
  auto monitor = std::unique_ptr<ScreenLockMonitor>(new ScreenLockMonitor(std::move(log)));
  const auto say = [&](const std::string& line) {
    if (monitor->log_) monitor->log_(line);
  };
  Buses& buses = *monitor->buses_;
  bool locked = false;

  std::string problem;
  buses.system = connect(options.systemBusAddress, true, problem);
  if (buses.system != nullptr) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // "auto" is the caller's session, or for a user service outside any session the user's
    // graphical session.
    int r = sd_bus_call_method(buses.system, loginService, loginManagerPath, loginManagerInterface, "GetSession",
                               &error, &reply, "s", "auto");
    const char* path = nullptr;
    if (r >= 0) r = sd_bus_message_read(reply, "o", &path);
    if (r >= 0 && path != nullptr) buses.sessionPath = path;
    if (r < 0) problem = errorText(r, &error);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (!buses.sessionPath.empty()) {
      // Subscribe before reading, so that no change between the two is lost.
      r = sd_bus_match_signal(buses.system, &buses.sessionPropertiesSlot, nullptr, buses.sessionPath.c_str(),
                              "org.freedesktop.DBus.Properties", "PropertiesChanged",
                              &ScreenLockCallbacks::onSessionProperties, monitor.get());
      if (r < 0) problem = errorText(r);
      const auto hint = r >= 0 ? ScreenLockCallbacks::readLockedHint(buses.system, buses.sessionPath, problem)
                               : std::nullopt;
      if (hint) {
        locked = locked || *hint;
        say("capture: screen lock followed through logind session " + buses.sessionPath + " (locked at start: " +
            (*hint ? "yes" : "no") + ")");
      } else {
        sd_bus_slot_unref(buses.sessionPropertiesSlot);
        buses.sessionPropertiesSlot = nullptr;
      }
    }
    if (buses.sessionPropertiesSlot == nullptr) {
      sd_bus_flush_close_unref(buses.system);
      buses.system = nullptr;
    }
  }
  if (buses.system == nullptr) say("capture: ⚠️ logind session lock state unavailable (" + problem + ")");

  problem.clear();
  buses.session = connect(options.sessionBusAddress, false, problem);
  if (buses.session != nullptr) {
    int r = sd_bus_match_signal(buses.session, &buses.screenSaverSlot, nullptr, nullptr, screenSaverInterface,
                                "ActiveChanged", &ScreenLockCallbacks::onScreenSaverActive, monitor.get());
    if (r < 0) problem = errorText(r);
    if (r >= 0) {
      r = sd_bus_match_signal(buses.session, &buses.gnomeScreenSaverSlot, nullptr, nullptr, gnomeScreenSaverInterface,
                              "ActiveChanged", &ScreenLockCallbacks::onScreenSaverActive, monitor.get());
      if (r < 0) problem = errorText(r);
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int active = 0;
    if (r >= 0) r = sd_bus_call_method(buses.session, screenSaverService, screenSaverPath, screenSaverInterface,
                                       "GetActive", &error, &reply, "");
    if (r >= 0) r = sd_bus_message_read(reply, "b", &active);
    if (r < 0 && problem.empty()) problem = errorText(r, &error);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r >= 0) {
      locked = locked || active != 0;
      say(std::string("capture: screen lock followed through org.freedesktop.ScreenSaver (active at start: ") +
          (active ? "yes" : "no") + ")");
    } else {
      // Keep listening: a screensaver that starts later still announces its changes.
      say("capture: ⚠️ org.freedesktop.ScreenSaver state unavailable at start (" + problem + ")");
    }
  } else {
    say("capture: ⚠️ session bus unavailable for the screensaver state (" + problem + ")");
  }

  {
    std::lock_guard guard(monitor->lock_);
    monitor->locked_ = locked;
  }
  if (buses.system == nullptr && buses.session == nullptr) return monitor;
  monitor->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  monitor->thread_ = std::jthread([raw = monitor.get()](std::stop_token stop) { raw->serve(stop); });
  return monitor;
}

ScreenLockMonitor::~ScreenLockMonitor() {
  if (thread_.joinable()) {
    thread_.request_stop();
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  buses_.reset();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool ScreenLockMonitor::isLocked() const {
  std::lock_guard guard(lock_);
  return locked_;
}

void ScreenLockMonitor::setLocked(bool locked, std::string_view source) {
  bool changed;
  {
    std::lock_guard guard(lock_);
    changed = locked_ != locked;
    locked_ = locked;
  }
  if (changed && log_) log_(std::string("capture: screen ") + (locked ? "locked" : "unlocked") + " (" + std::string(source) + ")");
}

void ScreenLockMonitor::serve(std::stop_token stop) {
  Buses& buses = *buses_;
  while (!stop.stop_requested()) {
    pollfd fds[3];
    nfds_t count = 0;
    uint64_t deadlineUsec = UINT64_MAX;
    for (sd_bus** slot : {&buses.system, &buses.session}) {
      sd_bus* bus = *slot;
      if (bus == nullptr) continue;
      int r;
      while ((r = sd_bus_process(bus, nullptr)) > 0) {
      }
      if (r < 0) {
        if (log_) log_(std::string("capture: ⚠️ screen lock source lost (") + std::strerror(-r) + ")");
        sd_bus_flush_close_unref(bus);
        *slot = nullptr;
        continue;
      }
      uint64_t timeout = UINT64_MAX;
      if (sd_bus_get_timeout(bus, &timeout) >= 0 && timeout < deadlineUsec) deadlineUsec = timeout;
      fds[count++] = {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0};
    }
    if (count == 0) return;
    fds[count++] = {wakeFd_, POLLIN, 0};
    int waitMs = -1;
    if (deadlineUsec != UINT64_MAX) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const uint64_t nowUsec = static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
      waitMs = deadlineUsec <= nowUsec ? 0 : static_cast<int>(std::min<uint64_t>((deadlineUsec - nowUsec + 999) / 1000, 60'000));
    }
    if (::poll(fds, count, waitMs) < 0 && errno != EINTR) return;
  }
}

}  // namespace orlume
