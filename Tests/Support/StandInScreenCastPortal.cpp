#include "Support/StandInScreenCastPortal.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "Support/FakeBusService.hpp"

namespace orlume::testing {

namespace {

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

}  // namespace

struct StandInScreenCastPortal::Served {
  Options options;
  std::atomic<uint32_t>* startAnswer = nullptr;
  mutable std::mutex mu;
  int starts = 0;                          // guarded by mu
  int tokensIssued = 0;                    // guarded by mu
  std::vector<std::string> tokensBack;     // guarded by mu
  std::map<std::string, bool> persisting;  // session handle -> asked to persist; guarded by mu
  std::map<std::string, std::string> openStarts;  // request path -> session handle; guarded by mu
  std::vector<std::string> closedRequests;        // guarded by mu
  std::vector<std::string> closedSessions;        // guarded by mu
};

namespace {

using Served = StandInScreenCastPortal::Served;

// The basic string and unsigned entries of an a{sv}, as text; other entries are skipped.
int readOptions(sd_bus_message* m, std::map<std::string, std::string>& out) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    char type = 0;
    const char* contents = nullptr;
    if ((r = sd_bus_message_peek_type(m, &type, &contents)) < 0) return r;
    if (contents != nullptr && std::strcmp(contents, "s") == 0) {
      const char* value = nullptr;
      if ((r = sd_bus_message_read(m, "v", "s", &value)) < 0) return r;
      out[key] = value != nullptr ? value : "";
    } else if (contents != nullptr && std::strcmp(contents, "u") == 0) {
      uint32_t value = 0;
      if ((r = sd_bus_message_read(m, "v", "u", &value)) < 0) return r;
      out[key] = std::to_string(value);
    } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
      return r;
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// The caller's unique name as the portal puts it into object paths (":1.5" becomes "1_5").
std::string senderPart(sd_bus_message* m) {
  const char* sender = sd_bus_message_get_sender(m);
  std::string part = sender != nullptr && sender[0] == ':' ? sender + 1 : (sender != nullptr ? sender : "unknown");
  for (char& c : part) {
    if (c == '.') c = '_';
  }
  return part;
}

std::string requestPath(sd_bus_message* m, const std::map<std::string, std::string>& options) {
  const auto token = options.find("handle_token");
  return std::string(portalPath) + "/request/" + senderPart(m) + "/" +
         (token != options.end() ? token->second : std::string("t"));
}

// Sends the Response of the request at `path`; `results` appends the entries of the results
// a{sv}.
template <typename Results>
int respond(sd_bus* bus, const std::string& path, uint32_t code, Results&& results) {
  sd_bus_message* signal = nullptr;
  int r = sd_bus_message_new_signal(bus, &signal, path.c_str(), "org.freedesktop.portal.Request", "Response");
  if (r < 0) return r;
  if ((r = sd_bus_message_append(signal, "u", code)) >= 0 && (r = sd_bus_message_open_container(signal, 'a', "{sv}")) >= 0) {
    r = results(signal);
    if (r >= 0) r = sd_bus_message_close_container(signal);
  }
  if (r >= 0) r = sd_bus_send(bus, signal, nullptr);
  sd_bus_message_unref(signal);
  return r < 0 ? r : 1;
}

// Replies with the request's path, then sends its Response.
template <typename Results>
int answer(sd_bus_message* call, const std::string& path, uint32_t code, Results&& results) {
  const int r = sd_bus_reply_method_return(call, "o", path.c_str());
  if (r < 0) return r;
  return respond(sd_bus_message_get_bus(call), path, code, std::forward<Results>(results));
}

int onCreateSession(sd_bus_message* m, void*, sd_bus_error*) {
  std::map<std::string, std::string> options;
  if (const int r = readOptions(m, options); r < 0) return r;
  const auto token = options.find("session_handle_token");
  const std::string session = std::string(portalPath) + "/session/" + senderPart(m) + "/" +
                              (token != options.end() ? token->second : std::string("s"));
  return answer(m, requestPath(m, options), 0, [&](sd_bus_message* s) {
    return sd_bus_message_append(s, "{sv}", "session_handle", "s", session.c_str());
  });
}

int onSelectSources(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* served = static_cast<Served*>(userdata);
  const char* session = nullptr;
  if (const int r = sd_bus_message_read(m, "o", &session); r < 0) return r;
  std::map<std::string, std::string> options;
  if (const int r = readOptions(m, options); r < 0) return r;
  {
    std::lock_guard lock(served->mu);
    if (const auto token = options.find("restore_token"); token != options.end()) served->tokensBack.push_back(token->second);
    const auto persist = options.find("persist_mode");
    served->persisting[session] = persist != options.end() && persist->second != "0";
  }
  return answer(m, requestPath(m, options), 0, [](sd_bus_message*) { return 0; });
}

// The results of a Start answered with `code` for `session`: the monitors and, when it shares
// and was asked to persist, a fresh restore token.
int startResults(Served* served, const std::string& session, uint32_t code, sd_bus_message* s) {
  if (code != 0) return 0;
  std::string token;
  {
    std::lock_guard lock(served->mu);
    if (served->persisting[session]) token = "stand-in-token-" + std::to_string(++served->tokensIssued);
  }
  int r = sd_bus_message_open_container(s, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(s, "s", "streams");
  if (r >= 0) r = sd_bus_message_open_container(s, 'v', "a(ua{sv})");
  if (r >= 0) r = sd_bus_message_open_container(s, 'a', "(ua{sv})");
  for (const auto& monitor : served->options.monitors) {
    if (r >= 0) r = sd_bus_message_open_container(s, 'r', "ua{sv}");
    if (r >= 0) r = sd_bus_message_append(s, "u", monitor.nodeId);
    if (r >= 0) {
      r = sd_bus_message_append(s, "a{sv}", 3, "position", "(ii)", monitor.x, monitor.y, "size", "(ii)", monitor.width,
                                monitor.height, "source_type", "u", 1u);
    }
    if (r >= 0) r = sd_bus_message_close_container(s);
  }
  if (r >= 0) r = sd_bus_message_close_container(s);
  if (r >= 0) r = sd_bus_message_close_container(s);
  if (r >= 0) r = sd_bus_message_close_container(s);
  if (r >= 0 && !token.empty()) r = sd_bus_message_append(s, "{sv}", "restore_token", "s", token.c_str());
  return r;
}

int onStart(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* served = static_cast<Served*>(userdata);
  const char* session = nullptr;
  const char* parent = nullptr;
  if (const int r = sd_bus_message_read(m, "os", &session, &parent); r < 0) return r;
  std::map<std::string, std::string> options;
  if (const int r = readOptions(m, options); r < 0) return r;
  const uint32_t code = served->startAnswer->load();
  const std::string path = requestPath(m, options);
  const std::string handle = session;
  {
    std::lock_guard lock(served->mu);
    ++served->starts;
    if (code == StandInScreenCastPortal::noAnswer) served->openStarts[path] = handle;
  }
  if (code == StandInScreenCastPortal::noAnswer) {
    const int r = sd_bus_reply_method_return(m, "o", path.c_str());
    return r < 0 ? r : 1;
  }
  return answer(m, path, code, [&](sd_bus_message* s) { return startResults(served, handle, code, s); });
}

// Close on a request or a session: noted, and a request closed is answered no more.
int onCloseRequest(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* served = static_cast<Served*>(userdata);
  const char* path = sd_bus_message_get_path(m);
  {
    std::lock_guard lock(served->mu);
    served->closedRequests.emplace_back(path != nullptr ? path : "");
    if (path != nullptr) served->openStarts.erase(path);
  }
  return sd_bus_reply_method_return(m, "");
}

int onCloseSession(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* served = static_cast<Served*>(userdata);
  const char* path = sd_bus_message_get_path(m);
  {
    std::lock_guard lock(served->mu);
    served->closedSessions.emplace_back(path != nullptr ? path : "");
  }
  return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable requestVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", onCloseRequest, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

const sd_bus_vtable sessionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", onCloseSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

int onOpenPipeWireRemote(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  auto* served = static_cast<Served*>(userdata);
  const std::string socketPath = served->options.pipeWireSocket.string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    return sd_bus_error_set_errno(error, code);
  }
  const int r = sd_bus_reply_method_return(m, "h", fd);  // the reply holds its own copy
  ::close(fd);
  return r;
}

// Version 4 (restore tokens), monitors only, the pointer hidden or embedded.
int getProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*, sd_bus_error*) {
  const uint32_t value = std::strcmp(property, "version") == 0                ? 4
                         : std::strcmp(property, "AvailableSourceTypes") == 0 ? 1
                                                                              : 1 | 2;
  return sd_bus_message_append(reply, "u", value);
}

const sd_bus_vtable screenCastVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AvailableSourceTypes", "u", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AvailableCursorModes", "u", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("CreateSession", "a{sv}", "o", onCreateSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SelectSources", "oa{sv}", "o", onSelectSources, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Start", "osa{sv}", "o", onStart, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenPipeWireRemote", "oa{sv}", "h", onOpenPipeWireRemote, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

StandInScreenCastPortal::StandInScreenCastPortal(Options options) : served_(std::make_unique<Served>()) {
  served_->options = std::move(options);
  served_->startAnswer = &startAnswer_;
  service_ = std::make_unique<FakeBusService>(served_->options.busAddress);
  service_->addObject(portalPath, "org.freedesktop.portal.ScreenCast", screenCastVtable, served_.get());
  service_->addObjectsBelow("/org/freedesktop/portal/desktop/request", "org.freedesktop.portal.Request", requestVtable,
                            served_.get());
  service_->addObjectsBelow("/org/freedesktop/portal/desktop/session", "org.freedesktop.portal.Session", sessionVtable,
                            served_.get());
  service_->own("org.freedesktop.portal.Desktop");
  service_->serve();
}

StandInScreenCastPortal::~StandInScreenCastPortal() { service_.reset(); }

int StandInScreenCastPortal::starts() const {
  std::lock_guard lock(served_->mu);
  return served_->starts;
}

void StandInScreenCastPortal::answerOpenStarts(uint32_t code) {
  std::map<std::string, std::string> open;
  {
    std::lock_guard lock(served_->mu);
    open.swap(served_->openStarts);
  }
  service_->locked([&](sd_bus* bus) {
    for (const auto& [path, session] : open) {
      respond(bus, path, code, [&](sd_bus_message* s) { return startResults(served_.get(), session, code, s); });
    }
  });
}

std::vector<std::string> StandInScreenCastPortal::openStarts() const {
  std::lock_guard lock(served_->mu);
  std::vector<std::string> paths;
  for (const auto& entry : served_->openStarts) paths.push_back(entry.first);
  return paths;
}

std::vector<std::string> StandInScreenCastPortal::closedRequests() const {
  std::lock_guard lock(served_->mu);
  return served_->closedRequests;
}

std::vector<std::string> StandInScreenCastPortal::closedSessions() const {
  std::lock_guard lock(served_->mu);
  return served_->closedSessions;
}

std::vector<std::string> StandInScreenCastPortal::tokensBroughtBack() const {
  std::lock_guard lock(served_->mu);
  return served_->tokensBack;
}

}  // namespace orlume::testing
