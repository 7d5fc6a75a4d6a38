#include "OrlumeCore/Capture/Linux/SessionIdleTime.hpp"

#include <systemd/sd-bus.h>
#include <time.h>

#include <memory>

#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"

namespace orlume {

namespace {

constexpr uint64_t callTimeoutMicros = 500'000;

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

uint64_t monotonicMicros() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

std::optional<double> fromIdleMonitor(const std::optional<std::string>& address) {
  Bus bus(session_bus::connect(address));
  if (!bus) return std::nullopt;
  sd_bus_set_method_call_timeout(bus.get(), callTimeoutMicros);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus.get(), "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                   "org.gnome.Mutter.IdleMonitor", "GetIdletime", &error, &reply, "");
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  uint64_t millis = 0;
  const int read = sd_bus_message_read(reply, "t", &millis);
  sd_bus_message_unref(reply);
  if (read < 0) return std::nullopt;
  return static_cast<double>(millis) / 1000.0;
}

std::optional<double> fromLogind(const std::optional<std::string>& address) {
  sd_bus* raw = nullptr;
  int r;
  if (address) {
    r = sd_bus_new(&raw);
    if (r >= 0) r = sd_bus_set_address(raw, address->c_str());
    if (r >= 0) r = sd_bus_set_bus_client(raw, 1);
    if (r >= 0) r = sd_bus_start(raw);
  } else {
    r = sd_bus_open_system(&raw);
  }
  Bus bus(raw);
  if (r < 0 || !bus) return std::nullopt;
  sd_bus_set_method_call_timeout(bus.get(), callTimeoutMicros);
  const char* session = "/org/freedesktop/login1/session/auto";
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int idle = 0;
  r = sd_bus_get_property_trivial(bus.get(), "org.freedesktop.login1", session, "org.freedesktop.login1.Session",
                                  "IdleHint", &error, 'b', &idle);
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  uint64_t since = 0;
  if (idle) {
    r = sd_bus_get_property_trivial(bus.get(), "org.freedesktop.login1", session, "org.freedesktop.login1.Session",
                                    "IdleSinceHintMonotonic", &error, 't', &since);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
  }
  return SessionIdleTimeReader::idleSecondsFromHints(idle != 0, since, monotonicMicros());
}

}  // namespace

SessionIdleTimeReader::SessionIdleTimeReader() : SessionIdleTimeReader(Options{}) {}

SessionIdleTimeReader::SessionIdleTimeReader(Options options, Log log) : options_(std::move(options)), log_(std::move(log)) {}

double SessionIdleTimeReader::idleSecondsFromHints(bool idleHint, uint64_t idleSinceMonotonicMicros, uint64_t nowMonotonicMicros) {
  if (!idleHint || idleSinceMonotonicMicros == 0 || idleSinceMonotonicMicros > nowMonotonicMicros) return 0.0;
  return static_cast<double>(nowMonotonicMicros - idleSinceMonotonicMicros) / 1e6;
}

double SessionIdleTimeReader::idleSeconds() {
  std::string source = "the desktop's idle monitor";
  std::optional<double> seconds = fromIdleMonitor(options_.sessionBusAddress);
  if (!seconds) {
    source = "logind's idle hint";
    seconds = fromLogind(options_.systemBusAddress);
  }
  if (!seconds) source = "none";
  {
    std::lock_guard lock(mu_);
    if (lastSource_ != source) {
      lastSource_ = source;
      if (log_) {
        log_(source == "none" ? "idle: no idle time on this Wayland session (no idle monitor, no logind session) — "
                                "the user counts as present"
                              : "idle: idle time from " + source);
      }
    }
  }
  return seconds.value_or(0.0);
}

double sessionIdleSeconds() {
  static SessionIdleTimeReader reader;
  return reader.idleSeconds();
}

}  // namespace orlume
