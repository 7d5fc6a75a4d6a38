#include "orlume/AppCore/PortalGlobalShortcut.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"
#include "orlume/AppCore/AppReach.hpp"

namespace orlume::app {

namespace {

using Outcome = PortalGlobalShortcut::Outcome;
using Clock = std::chrono::steady_clock;

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

// Ends binding early: with an outcome to report, or because the object is going.
struct Failure {
  Outcome outcome;
  std::string reason;
};
struct Stopped {};

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

struct ErrorHolder {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ErrorHolder() { sd_bus_error_free(&error); }
};

void check(int r, const char* what) {
  if (r < 0) throw Failure{Outcome::failed, std::string(what) + ": " + std::strerror(-r)};
}

std::string newToken() {
  static std::atomic<uint64_t> counter{0};
  return "orlume" + std::to_string(::getpid()) + "_shortcut" + std::to_string(++counter);
}

std::string requestPath(sd_bus* bus, const std::string& token) {
  auto path = session_bus::portalRequestPath(bus, token);
  if (!path) throw Failure{Outcome::failed, "reading our bus name: the connection has no unique name"};
  return std::move(*path);
}

// One wait for the bus, the wake-up or `deadline`. Throws Stopped when woken.
void waitOnce(sd_bus* bus, int wakeFd, std::optional<Clock::time_point> deadline) {
  const int events = sd_bus_get_events(bus);
  check(events, "waiting on the session bus");
  pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(events), 0}, {wakeFd, POLLIN, 0}};
  int timeoutMs = -1;
  uint64_t busDeadline = 0;
  if (sd_bus_get_timeout(bus, &busDeadline) >= 0 && busDeadline != UINT64_MAX) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUs = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    timeoutMs = busDeadline > nowUs ? static_cast<int>((busDeadline - nowUs + 999) / 1000) : 0;
  }
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    const int leftMs = static_cast<int>(std::max<int64_t>(0, left));
    timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
  }
  if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) throw Failure{Outcome::failed, "the session bus broke"};
  if ((fds[1].revents & POLLIN) != 0) throw Stopped{};
}

// Processes the bus until `done()` or `deadline`; false when the deadline came first.
template <typename Done>
bool pumpUntil(sd_bus* bus, int wakeFd, Clock::time_point deadline, Done&& done) {
  while (!done()) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) throw Failure{Outcome::failed, "the session bus broke"};
    if (processed > 0) continue;
    if (Clock::now() >= deadline) return false;
    waitOnce(bus, wakeFd, deadline);
  }
  return true;
}

// Appends one "{ss}"-shaped entry (a string in a variant) to an open a{sv}.
void appendString(sd_bus_message* m, const char* key, const std::string& value) {
  check(sd_bus_message_append(m, "{sv}", key, "s", value.c_str()), "building a portal call");
}

struct Pending {
  bool replied = false;
  std::string callError;  // the method call's error, "" when it succeeded
  bool answered = false;
  uint32_t code = 2;
  Message results;
};

int onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* pending = static_cast<Pending*>(userdata);
  pending->replied = true;
  if (const sd_bus_error* error = sd_bus_message_get_error(m); error != nullptr && sd_bus_error_is_set(error)) {
    pending->callError = error->message != nullptr ? error->message : (error->name != nullptr ? error->name : "error");
  }
  return 0;
}

int onResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* pending = static_cast<Pending*>(userdata);
  uint32_t code = 2;
  if (sd_bus_message_read(m, "u", &code) < 0) code = 2;
  pending->code = code;
  pending->results.reset(sd_bus_message_ref(m));
  pending->answered = true;
  return 0;
}

// One portal request on the GlobalShortcuts interface: `arguments` appends what comes before
// the options; the options carry the handle token and what `options` adds. Waits for the
// call's reply within the call timeout, then for the Response signal within `answerTimeout`.
// Returns the Response's message positioned at its results a{sv}.
template <typename Arguments, typename Extra>
Message request(sd_bus* bus, int wakeFd, const char* method, const PortalGlobalShortcut::Options& settings,
                Arguments&& arguments, Extra&& options) {
  const std::string token = newToken();
  const std::string path = requestPath(bus, token);
  Pending pending;
  sd_bus_slot* raw = nullptr;
  // Subscribed before the call: a quick portal may answer before the call returns.
  check(sd_bus_match_signal(bus, &raw, portalService, path.c_str(), "org.freedesktop.portal.Request", "Response",
                            onResponse, &pending),
        "subscribing to the portal's answer");
  Slot responseSlot(raw);

  sd_bus_message* rawCall = nullptr;
  check(sd_bus_message_new_method_call(bus, &rawCall, portalService, portalPath, shortcutsInterface, method),
        "building a portal call");
  Message call(rawCall);
  arguments(call.get());
  check(sd_bus_message_open_container(call.get(), 'a', "{sv}"), "building a portal call");
  appendString(call.get(), "handle_token", token);
  options(call.get());
  check(sd_bus_message_close_container(call.get()), "building a portal call");

  const auto callTimeoutUs = static_cast<uint64_t>(settings.callTimeout.count()) * 1000;
  raw = nullptr;
  check(sd_bus_call_async(bus, &raw, call.get(), onReply, &pending, callTimeoutUs), "calling the portal");
  Slot replySlot(raw);
  if (!pumpUntil(bus, wakeFd, Clock::now() + settings.callTimeout, [&] { return pending.replied; })) {
    throw Failure{Outcome::failed, std::string("the portal did not answer ") + method + " in time"};
  }
  if (!pending.callError.empty()) {
    throw Failure{Outcome::failed, std::string("the portal's ") + method + " failed: " + pending.callError};
  }
  if (!pumpUntil(bus, wakeFd, Clock::now() + settings.answerTimeout, [&] { return pending.answered; })) {
    throw Failure{Outcome::failed, std::string("the portal did not answer ") + method + " in time"};
  }
  if (pending.code == 1) throw Failure{Outcome::refused, "the shortcut was declined"};
  if (pending.code != 0) {
    throw Failure{Outcome::failed, std::string("the portal ended ") + method + " (answer " + std::to_string(pending.code) + ")"};
  }
  return std::move(pending.results);
}

// A string or object path held in a variant; "" (and the variant skipped) for anything else.
std::string readStringVariant(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  check(sd_bus_message_peek_type(m, &type, &contents), "reading the portal's answer");
  if (type != 'v' || contents == nullptr || (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0)) {
    check(sd_bus_message_skip(m, "v"), "reading the portal's answer");
    return {};
  }
  const char* value = nullptr;
  check(sd_bus_message_enter_container(m, 'v', contents), "reading the portal's answer");
  check(sd_bus_message_read_basic(m, contents[0], &value), "reading the portal's answer");
  check(sd_bus_message_exit_container(m), "reading the portal's answer");
  return value != nullptr ? value : "";
}

// Walks an a{sv}, handing each key to `onKey` positioned at its variant; `onKey` consumes the
// variant and returns true, or returns false to have it skipped.
template <typename OnKey>
void readDictionary(sd_bus_message* m, OnKey&& onKey) {
  check(sd_bus_message_enter_container(m, 'a', "{sv}"), "reading the portal's answer");
  while (true) {
    const int entered = sd_bus_message_enter_container(m, 'e', "sv");
    check(entered, "reading the portal's answer");
    if (entered == 0) break;
    const char* key = nullptr;
    check(sd_bus_message_read(m, "s", &key), "reading the portal's answer");
    if (!onKey(std::string(key != nullptr ? key : ""), m)) check(sd_bus_message_skip(m, "v"), "reading the portal's answer");
    check(sd_bus_message_exit_container(m), "reading the portal's answer");
  }
  check(sd_bus_message_exit_container(m), "reading the portal's answer");
}

// The bound shortcuts of a BindShortcuts answer ("shortcuts", a(sa{sv})): whether ours is
// among them, and the desktop's words for its trigger.
struct BoundShortcuts {
  bool listed = false;  // the answer carried a list at all
  bool ours = false;
  std::string trigger;
};

void readBoundShortcuts(sd_bus_message* m, BoundShortcuts& bound) {
  char type = 0;
  const char* contents = nullptr;
  check(sd_bus_message_peek_type(m, &type, &contents), "reading the portal's answer");
  if (type != 'v' || contents == nullptr || std::strcmp(contents, "a(sa{sv})") != 0) {
    check(sd_bus_message_skip(m, "v"), "reading the portal's answer");
    return;
  }
  bound.listed = true;
  check(sd_bus_message_enter_container(m, 'v', "a(sa{sv})"), "reading the portal's answer");
  check(sd_bus_message_enter_container(m, 'a', "(sa{sv})"), "reading the portal's answer");
  while (true) {
    const int entered = sd_bus_message_enter_container(m, 'r', "sa{sv}");
    check(entered, "reading the portal's answer");
    if (entered == 0) break;
    const char* id = nullptr;
    check(sd_bus_message_read(m, "s", &id), "reading the portal's answer");
    const bool isOurs = id != nullptr && std::strcmp(id, PortalGlobalShortcut::shortcutID) == 0;
    readDictionary(m, [&](const std::string& key, sd_bus_message* entry) {
      if (!isOurs || key != "trigger_description") return false;
      bound.trigger = readStringVariant(entry);
      return true;
    });
    bound.ours = bound.ours || isOurs;
    check(sd_bus_message_exit_container(m), "reading the portal's answer");
  }
  check(sd_bus_message_exit_container(m), "reading the portal's answer");
  check(sd_bus_message_exit_container(m), "reading the portal's answer");
}

// An activation of our shortcut in our session.
struct ActivationTarget {
  std::string sessionHandle;
  const std::function<void()>* onActivated;
};

int onActivatedSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const auto* target = static_cast<const ActivationTarget*>(userdata);
  const char* session = nullptr;
  const char* id = nullptr;
  if (sd_bus_message_read(m, "os", &session, &id) < 0 || session == nullptr || id == nullptr) return 0;
  if (target->sessionHandle != session || std::strcmp(id, PortalGlobalShortcut::shortcutID) != 0) return 0;
  if (*target->onActivated) (*target->onActivated)();
  return 0;
}

}  // namespace

PortalGlobalShortcut::PortalGlobalShortcut(Options options, std::function<void(const Result&)> onOutcome,
                                           std::function<void()> onActivated)
    : options_(std::move(options)), onOutcome_(std::move(onOutcome)), onActivated_(std::move(onActivated)) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

PortalGlobalShortcut::~PortalGlobalShortcut() {
  thread_.request_stop();
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void PortalGlobalShortcut::run(std::stop_token stop) {
  const auto report = [this](Result result) {
    if (onOutcome_) onOutcome_(result);
  };
  if (wakeFd_ < 0) {
    report({.outcome = Outcome::failed, .trigger = {}, .reason = "no wake-up descriptor"});
    return;
  }
  Bus bus(session_bus::connect(options_.busAddress));
  if (!bus) {
    report({.outcome = Outcome::notOffered, .trigger = {}, .reason = "the session bus cannot be reached"});
    return;
  }
  try {
    {
      // The interface's version property is what tells a desktop that offers it.
      sd_bus_set_method_call_timeout(bus.get(), static_cast<uint64_t>(options_.callTimeout.count()) * 1000);
      ErrorHolder error;
      uint32_t version = 0;
      if (sd_bus_get_property_trivial(bus.get(), portalService, portalPath, shortcutsInterface, "version", &error.error,
                                      'u', &version) < 0 ||
          version == 0) {
        report({.outcome = Outcome::notOffered, .trigger = {}, .reason = "no global shortcut portal"});
        return;
      }
    }
    if (stop.stop_requested()) return;

    const std::string sessionToken = newToken();
    ActivationTarget target{.sessionHandle = {}, .onActivated = &onActivated_};
    {
      Message results = request(
          bus.get(), wakeFd_, "CreateSession", options_, [](sd_bus_message*) {},
          [&](sd_bus_message* m) { appendString(m, "session_handle_token", sessionToken); });
      readDictionary(results.get(), [&](const std::string& key, sd_bus_message* m) {
        if (key != "session_handle") return false;
        target.sessionHandle = readStringVariant(m);
        return true;
      });
    }
    if (target.sessionHandle.empty()) throw Failure{Outcome::failed, "the portal opened no session"};

    // Listening before binding: a press right after the answer is not lost.
    sd_bus_slot* raw = nullptr;
    check(sd_bus_match_signal(bus.get(), &raw, portalService, portalPath, shortcutsInterface, "Activated",
                              onActivatedSignal, &target),
          "subscribing to the shortcut's presses");
    Slot activatedSlot(raw);

    BoundShortcuts bound;
    {
      Message results = request(
          bus.get(), wakeFd_, "BindShortcuts", options_,
          [&](sd_bus_message* m) {
            check(sd_bus_message_append(m, "o", target.sessionHandle.c_str()), "building a portal call");
            check(sd_bus_message_open_container(m, 'a', "(sa{sv})"), "building a portal call");
            check(sd_bus_message_open_container(m, 'r', "sa{sv}"), "building a portal call");
            check(sd_bus_message_append(m, "s", shortcutID), "building a portal call");
            check(sd_bus_message_open_container(m, 'a', "{sv}"), "building a portal call");
            appendString(m, "description", shortcutDescription);
            appendString(m, "preferred_trigger", preferredTrigger);
            check(sd_bus_message_close_container(m), "building a portal call");
            check(sd_bus_message_close_container(m), "building a portal call");
            check(sd_bus_message_close_container(m), "building a portal call");
            check(sd_bus_message_append(m, "s", ""), "building a portal call");  // no parent window
          },
          [](sd_bus_message*) {});
      readDictionary(results.get(), [&](const std::string& key, sd_bus_message* m) {
        if (key != "shortcuts") return false;
        readBoundShortcuts(m, bound);
        return true;
      });
    }
    if (bound.listed && !bound.ours) throw Failure{Outcome::refused, "the desktop bound no recall shortcut"};
    report({.outcome = Outcome::bound, .trigger = bound.trigger, .reason = {}});

    // Presses until the object goes. Closing the connection ends the portal session with it.
    while (!stop.stop_requested()) {
      const int processed = sd_bus_process(bus.get(), nullptr);
      if (processed < 0) return;  // the bus went away; presses can no longer come
      if (processed > 0) continue;
      waitOnce(bus.get(), wakeFd_, std::nullopt);
    }
  } catch (const Stopped&) {
  } catch (const Failure& failure) {
    report({.outcome = failure.outcome, .trigger = {}, .reason = failure.reason});
  }
}

std::string PortalGlobalShortcut::logLine(const Result& result, bool trayShown) {
  const std::string otherwise = AppReach{.tray = trayShown, .hotKey = std::nullopt}.recallWayWithoutHotKey() + ".";
  switch (result.outcome) {
    case Outcome::bound:
      if (result.trigger.empty()) return "Orlume: the recall hot key is bound through the desktop's global shortcuts.";
      return "Orlume: the recall hot key is " + result.trigger + " (bound through the desktop's global shortcuts).";
    case Outcome::notOffered:
      return "Orlume: the recall hot key is not available on this desktop (no global shortcut portal) — " + otherwise;
    case Outcome::refused:
      return "Orlume: the recall hot key was declined on this desktop (" + result.reason + ") — " + otherwise;
    case Outcome::failed:
      break;
  }
  return "Orlume: the recall hot key is not available on this desktop (" + result.reason + ") — " + otherwise;
}

}  // namespace orlume::app
