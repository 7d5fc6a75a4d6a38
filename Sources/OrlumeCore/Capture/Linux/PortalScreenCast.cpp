#include "OrlumeCore/Capture/Linux/PortalScreenCast.hpp"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
#include <utility>

#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"

namespace orlume {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* screenCastInterface = "org.freedesktop.portal.ScreenCast";
constexpr uint32_t monitorSource = 1;
constexpr uint32_t hiddenCursor = 1;
constexpr uint32_t persistUntilRevoked = 2;

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct ErrorHolder {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ErrorHolder() { sd_bus_error_free(&error); }
};

bool isMissingService(const sd_bus_error& error) {
  return sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
         sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.UnknownMethod") ||
         sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.UnknownInterface") ||
         sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.UnknownObject") ||
         sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.NameHasNoOwner");
}

[[noreturn]] void fail(const std::string& what, int r, const sd_bus_error* error = nullptr) {
  if (error != nullptr && sd_bus_error_is_set(error)) {
    const std::string text = what + ": " + (error->message ? error->message : error->name);
    throw PortalError(isMissingService(*error) ? PortalError::Code::portalMissing : PortalError::Code::failed, text);
  }
  throw PortalError(PortalError::Code::failed, what + ": " + std::strerror(-r));
}

void check(int r, const std::string& what) {
  if (r < 0) fail(what, r);
}

Bus connect(const PortalScreenCast::Options& options) {
  sd_bus* bus = session_bus::connect(options.busAddress);
  if (bus == nullptr) throw PortalError(PortalError::Code::portalMissing, "the session bus cannot be reached");
  return Bus(bus);
}

std::optional<uint32_t> readUnsignedProperty(sd_bus* bus, const char* name, std::chrono::milliseconds timeout) {
  sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(timeout.count()) * 1000);
  ErrorHolder error;
  uint32_t value = 0;
  const int r = sd_bus_get_property_trivial(bus, portalService, portalPath, screenCastInterface, name, &error.error, 'u', &value);
  if (r < 0) return std::nullopt;
  return value;
}

// Appends one "{sv}" entry of a basic type to an open a{sv}.
template <typename T>
void appendEntry(sd_bus_message* m, const char* key, char type, T value) {
  const char contents[2] = {type, '\0'};
  check(sd_bus_message_open_container(m, 'e', "sv"), "building a portal call");
  check(sd_bus_message_append_basic(m, 's', key), "building a portal call");
  check(sd_bus_message_open_container(m, 'v', contents), "building a portal call");
  check(sd_bus_message_append_basic(m, type, value), "building a portal call");
  check(sd_bus_message_close_container(m), "building a portal call");
  check(sd_bus_message_close_container(m), "building a portal call");
}

struct PendingResponse {
  bool done = false;
  uint32_t code = 2;
  Message results;
};

int onResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* pending = static_cast<PendingResponse*>(userdata);
  uint32_t code = 2;
  if (sd_bus_message_read(m, "u", &code) < 0) code = 2;
  pending->code = code;
  pending->results.reset(sd_bus_message_ref(m));
  pending->done = true;
  return 0;
}

std::string newToken() {
  static std::atomic<uint64_t> counter{0};
  return "orlume" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

std::string requestPath(sd_bus* bus, const std::string& token) {
  auto path = session_bus::portalRequestPath(bus, token);
  if (!path) throw PortalError(PortalError::Code::failed, "reading our bus name: the connection has no unique name");
  return std::move(*path);
}

// One portal request: `build` appends the arguments (the options dictionary is opened with the
// handle token already in it and closed afterwards), then the Response signal is awaited.
// Returns the results message positioned at its a{sv}.
template <typename Arguments, typename Options>
Message request(sd_bus* bus, const char* method, const PortalScreenCast::Options& settings, std::chrono::milliseconds answerTimeout,
                Arguments&& arguments, Options&& extraOptions) {
  const std::string token = newToken();
  const std::string path = requestPath(bus, token);
  PendingResponse pending;
  sd_bus_slot* slot = nullptr;
  check(sd_bus_match_signal(bus, &slot, portalService, path.c_str(), "org.freedesktop.portal.Request", "Response",
                            onResponse, &pending),
        "subscribing to the portal's answer");
  struct SlotUnref {
    sd_bus_slot* slot;
    ~SlotUnref() { sd_bus_slot_unref(slot); }
  } slotGuard{slot};

  sd_bus_message* raw = nullptr;
  check(sd_bus_message_new_method_call(bus, &raw, portalService, portalPath, screenCastInterface, method),
        std::string("building ") + method);
  Message call(raw);
  arguments(call.get());
  check(sd_bus_message_open_container(call.get(), 'a', "{sv}"), "building a portal call");
  appendEntry(call.get(), "handle_token", 's', token.c_str());
  extraOptions(call.get());
  check(sd_bus_message_close_container(call.get()), "building a portal call");

  ErrorHolder error;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call(bus, call.get(), static_cast<uint64_t>(settings.callTimeout.count()) * 1000, &error.error, &reply);
  if (r < 0) fail(std::string("the portal's ") + method + " failed", r, &error.error);
  sd_bus_message_unref(reply);

  const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
  while (!pending.done) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) fail("the session bus broke", processed);
    if (processed > 0) continue;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      throw PortalError(PortalError::Code::failed, std::string("the portal did not answer ") + method + " in time");
    }
    const int waited = sd_bus_wait(bus, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
    if (waited < 0 && waited != -EINTR) fail("the session bus broke", waited);
  }
  if (pending.code == 1) throw PortalError(PortalError::Code::refused, "the screen-cast request was refused");
  if (pending.code != 0) {
    throw PortalError(PortalError::Code::ended, std::string("the portal ended ") + method + " without a screen (answer " +
                                                     std::to_string(pending.code) + ")");
  }
  return std::move(pending.results);
}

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

bool readPairVariant(sd_bus_message* m, int32_t& a, int32_t& b) {
  char type = 0;
  const char* contents = nullptr;
  check(sd_bus_message_peek_type(m, &type, &contents), "reading the portal's answer");
  if (type != 'v' || contents == nullptr || std::strcmp(contents, "(ii)") != 0) {
    check(sd_bus_message_skip(m, "v"), "reading the portal's answer");
    return false;
  }
  check(sd_bus_message_enter_container(m, 'v', "(ii)"), "reading the portal's answer");
  check(sd_bus_message_read(m, "(ii)", &a, &b), "reading the portal's answer");
  check(sd_bus_message_exit_container(m), "reading the portal's answer");
  return true;
}

std::vector<PortalStream> readStreams(sd_bus_message* m) {
  std::vector<PortalStream> streams;
  check(sd_bus_message_enter_container(m, 'v', "a(ua{sv})"), "reading the portal's streams");
  check(sd_bus_message_enter_container(m, 'a', "(ua{sv})"), "reading the portal's streams");
  while (sd_bus_message_enter_container(m, 'r', "ua{sv}") > 0) {
    PortalStream stream;
    check(sd_bus_message_read(m, "u", &stream.nodeId), "reading the portal's streams");
    check(sd_bus_message_enter_container(m, 'a', "{sv}"), "reading the portal's streams");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      check(sd_bus_message_read(m, "s", &key), "reading the portal's streams");
      const std::string name = key != nullptr ? key : "";
      int32_t a = 0;
      int32_t b = 0;
      if (name == "position") {
        if (readPairVariant(m, a, b)) {
          stream.x = a;
          stream.y = b;
        }
      } else if (name == "size") {
        if (readPairVariant(m, a, b) && a > 0 && b > 0) {
          stream.widthPx = static_cast<uint32_t>(a);
          stream.heightPx = static_cast<uint32_t>(b);
        }
      } else if (name == "mapping_id" || name == "id") {
        if (std::string id = readStringVariant(m); !id.empty()) stream.mappingId = id;
      } else {
        check(sd_bus_message_skip(m, "v"), "reading the portal's streams");
      }
      check(sd_bus_message_exit_container(m), "reading the portal's streams");
    }
    check(sd_bus_message_exit_container(m), "reading the portal's streams");
    check(sd_bus_message_exit_container(m), "reading the portal's streams");
    streams.push_back(std::move(stream));
  }
  check(sd_bus_message_exit_container(m), "reading the portal's streams");
  check(sd_bus_message_exit_container(m), "reading the portal's streams");
  return streams;
}

// Walks a results a{sv}, handing each key to `onKey` positioned at its variant; `onKey`
// consumes the variant and returns true, or returns false to have it skipped.
template <typename OnKey>
void readResults(sd_bus_message* m, OnKey&& onKey) {
  check(sd_bus_message_enter_container(m, 'a', "{sv}"), "reading the portal's answer");
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    check(sd_bus_message_read(m, "s", &key), "reading the portal's answer");
    if (!onKey(std::string(key != nullptr ? key : ""), m)) check(sd_bus_message_skip(m, "v"), "reading the portal's answer");
    check(sd_bus_message_exit_container(m), "reading the portal's answer");
  }
  check(sd_bus_message_exit_container(m), "reading the portal's answer");
}

}  // namespace

PortalScreenCastSession::~PortalScreenCastSession() {
  if (pipeWireFd_ >= 0) ::close(pipeWireFd_);
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

PortalScreenCastSession::PortalScreenCastSession(PortalScreenCastSession&& other) noexcept
    : streams(std::move(other.streams)),
      restoreToken(std::move(other.restoreToken)),
      sessionHandle(std::move(other.sessionHandle)),
      pipeWireFd_(std::exchange(other.pipeWireFd_, -1)),
      bus_(std::exchange(other.bus_, nullptr)) {}

PortalScreenCastSession& PortalScreenCastSession::operator=(PortalScreenCastSession&& other) noexcept {
  if (this != &other) {
    if (pipeWireFd_ >= 0) ::close(pipeWireFd_);
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    streams = std::move(other.streams);
    restoreToken = std::move(other.restoreToken);
    sessionHandle = std::move(other.sessionHandle);
    pipeWireFd_ = std::exchange(other.pipeWireFd_, -1);
    bus_ = std::exchange(other.bus_, nullptr);
  }
  return *this;
}

int PortalScreenCastSession::takePipeWireFd() noexcept { return std::exchange(pipeWireFd_, -1); }

bool PortalScreenCast::portalOffers(const Options& options, const std::string& interface) {
  try {
    Bus bus = connect(options);
    sd_bus_set_method_call_timeout(bus.get(), static_cast<uint64_t>(options.callTimeout.count()) * 1000);
    ErrorHolder error;
    uint32_t version = 0;
    return sd_bus_get_property_trivial(bus.get(), portalService, portalPath, interface.c_str(), "version", &error.error,
                                       'u', &version) >= 0 &&
           version > 0;
  } catch (const PortalError&) {
    return false;
  }
}

bool PortalScreenCast::isAvailable(const Options& options) {
  try {
    Bus bus = connect(options);
    const auto types = readUnsignedProperty(bus.get(), "AvailableSourceTypes", options.callTimeout);
    return types && (*types & monitorSource) != 0;
  } catch (const PortalError&) {
    return false;
  }
}

std::optional<std::string> PortalScreenCast::screenCastBackEnd(const Options& options) {
  static constexpr std::string_view prefix = "org.freedesktop.impl.portal.desktop.";
  try {
    Bus bus = connect(options);
    sd_bus_set_method_call_timeout(bus.get(), static_cast<uint64_t>(options.callTimeout.count()) * 1000);
    char** names = nullptr;
    if (sd_bus_list_names(bus.get(), &names, nullptr) < 0 || names == nullptr) return std::nullopt;
    std::vector<std::string> owned;
    for (char** name = names; *name != nullptr; ++name) {
      owned.emplace_back(*name);
      std::free(*name);
    }
    std::free(names);
    std::optional<std::string> found;
    for (const std::string& name : owned) {
      if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
      ErrorHolder error;
      uint32_t types = 0;
      if (sd_bus_get_property_trivial(bus.get(), name.c_str(), portalPath, "org.freedesktop.impl.portal.ScreenCast",
                                      "AvailableSourceTypes", &error.error, 'u', &types) < 0) {
        continue;
      }
      if (found) return std::nullopt;  // two back-ends offer casts: which one answered is not known
      found = name.substr(prefix.size());
    }
    return found;
  } catch (const PortalError&) {
    return std::nullopt;
  }
}

PortalScreenCastSession PortalScreenCast::open(const Options& options, const std::optional<std::string>& restoreToken) {
  Bus bus = connect(options);
  const auto types = readUnsignedProperty(bus.get(), "AvailableSourceTypes", options.callTimeout);
  if (!types) throw PortalError(PortalError::Code::portalMissing, "no desktop portal offers screen casts on this session");
  if ((*types & monitorSource) == 0) {
    throw PortalError(PortalError::Code::portalMissing, "the desktop portal cannot share whole monitors");
  }
  const uint32_t version = readUnsignedProperty(bus.get(), "version", options.callTimeout).value_or(1);
  const uint32_t cursorModes = readUnsignedProperty(bus.get(), "AvailableCursorModes", options.callTimeout).value_or(0);

  PortalScreenCastSession session;
  const std::string sessionToken = newToken();
  {
    Message results = request(
        bus.get(), "CreateSession", options, options.callTimeout, [](sd_bus_message*) {},
        [&](sd_bus_message* m) { appendEntry(m, "session_handle_token", 's', sessionToken.c_str()); });
    readResults(results.get(), [&](const std::string& key, sd_bus_message* m) {
      if (key != "session_handle") return false;
      session.sessionHandle = readStringVariant(m);
      return true;
    });
  }
  if (session.sessionHandle.empty()) throw PortalError(PortalError::Code::failed, "the portal opened no screen-cast session");
  const char* handle = session.sessionHandle.c_str();

  request(
      bus.get(), "SelectSources", options, options.callTimeout,
      [&](sd_bus_message* m) { check(sd_bus_message_append_basic(m, 'o', handle), "building SelectSources"); },
      [&](sd_bus_message* m) {
        appendEntry(m, "types", 'u', &monitorSource);
        const int multiple = 1;
        appendEntry(m, "multiple", 'b', &multiple);
        if ((cursorModes & hiddenCursor) != 0) appendEntry(m, "cursor_mode", 'u', &hiddenCursor);
        if (version >= 4) {
          appendEntry(m, "persist_mode", 'u', &persistUntilRevoked);
          if (restoreToken && !restoreToken->empty()) appendEntry(m, "restore_token", 's', restoreToken->c_str());
        }
      });

  if (options.starting) options.starting();
  {
    Message results = request(
        bus.get(), "Start", options, options.answerTimeout,
        [&](sd_bus_message* m) {
          check(sd_bus_message_append_basic(m, 'o', handle), "building Start");
          check(sd_bus_message_append_basic(m, 's', ""), "building Start");
        },
        [](sd_bus_message*) {});
    readResults(results.get(), [&](const std::string& key, sd_bus_message* m) {
      if (key == "streams") {
        session.streams = readStreams(m);
        return true;
      }
      if (key == "restore_token") {
        if (std::string token = readStringVariant(m); !token.empty()) session.restoreToken = token;
        return true;
      }
      return false;
    });
  }
  if (session.streams.empty()) throw PortalError(PortalError::Code::failed, "the portal shared no monitor");

  sd_bus_set_method_call_timeout(bus.get(), static_cast<uint64_t>(options.callTimeout.count()) * 1000);
  ErrorHolder error;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus.get(), portalService, portalPath, screenCastInterface, "OpenPipeWireRemote",
                                   &error.error, &reply, "oa{sv}", handle, 0);
  if (r < 0) fail("the portal gave no PipeWire connection", r, &error.error);
  Message replyHolder(reply);
  int fd = -1;
  check(sd_bus_message_read(reply, "h", &fd), "reading the PipeWire connection");
  session.pipeWireFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (session.pipeWireFd_ < 0) throw PortalError(PortalError::Code::failed, "the PipeWire connection cannot be kept");
  session.bus_ = bus.release();
  return session;
}

}  // namespace orlume
