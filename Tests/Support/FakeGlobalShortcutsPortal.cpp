#include "Support/FakeGlobalShortcutsPortal.hpp"

#include <cstring>
#include <stdexcept>

namespace orlume::testing {

namespace {

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

// The request object a handle token names for the message's sender.
std::string requestPath(sd_bus_message* message, const std::string& token) {
  std::string sender = sd_bus_message_get_sender(message) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(portalPath) + "/request/" + sender + "/" + token;
}

// Reads an a{sv} of options, keeping the string values.
int readStringOptions(sd_bus_message* m, std::string& handleToken, std::string* sessionToken) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    const char* type = nullptr;
    if ((r = sd_bus_message_peek_type(m, nullptr, &type)) < 0) return r;
    if (std::strcmp(type, "s") == 0) {
      const char* value = nullptr;
      if ((r = sd_bus_message_read(m, "v", "s", &value)) < 0) return r;
      if (std::strcmp(key, "handle_token") == 0) handleToken = value;
      if (sessionToken != nullptr && std::strcmp(key, "session_handle_token") == 0) *sessionToken = value;
    } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
      return r;
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// Emits the Response of one request; `results` appends the entries of its a{sv}.
template <typename Results>
int respond(sd_bus* bus, const std::string& path, uint32_t code, Results&& results) {
  sd_bus_message* signal = nullptr;
  int r = sd_bus_message_new_signal(bus, &signal, path.c_str(), "org.freedesktop.portal.Request", "Response");
  if (r < 0) return r;
  if ((r = sd_bus_message_append(signal, "u", code)) >= 0 && (r = sd_bus_message_open_container(signal, 'a', "{sv}")) >= 0 &&
      (r = results(signal)) >= 0 && (r = sd_bus_message_close_container(signal)) >= 0) {
    r = sd_bus_send(bus, signal, nullptr);
  }
  sd_bus_message_unref(signal);
  return r;
}

}  // namespace

int FakeGlobalShortcutsPortal::version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                                       sd_bus_error*) {
  return sd_bus_message_append(reply, "u", 1u);
}

int FakeGlobalShortcutsPortal::createSession(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* self = static_cast<FakeGlobalShortcutsPortal*>(userdata);
  std::string handleToken;
  std::string sessionToken;
  if (const int r = readStringOptions(message, handleToken, &sessionToken); r < 0) return r;
  const std::string path = requestPath(message, handleToken);
  std::string handle;
  {
    std::lock_guard lock(self->mu_);
    handle = std::string(portalPath) + "/session/fake/" + sessionToken + "_" + std::to_string(++self->sessions_);
    self->sessionHandle_ = handle;
  }
  if (const int r = sd_bus_reply_method_return(message, "o", path.c_str()); r < 0) return r;
  return respond(sd_bus_message_get_bus(message), path, self->answers_.createSessionCode, [&](sd_bus_message* m) {
    return self->answers_.createSessionCode == 0 ? sd_bus_message_append(m, "{sv}", "session_handle", "s", handle.c_str())
                                                 : 0;
  });
}

int FakeGlobalShortcutsPortal::bindShortcuts(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* self = static_cast<FakeGlobalShortcutsPortal*>(userdata);
  Binding binding;
  const char* session = nullptr;
  int r = sd_bus_message_read(message, "o", &session);
  if (r < 0) return r;
  binding.sessionHandle = session;
  if ((r = sd_bus_message_enter_container(message, 'a', "(sa{sv})")) < 0) return r;
  while ((r = sd_bus_message_enter_container(message, 'r', "sa{sv}")) > 0) {
    const char* id = nullptr;
    if ((r = sd_bus_message_read(message, "s", &id)) < 0) return r;
    ++binding.shortcutCount;
    binding.shortcutID = id;
    if ((r = sd_bus_message_enter_container(message, 'a', "{sv}")) < 0) return r;
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
      const char* key = nullptr;
      const char* value = nullptr;
      if ((r = sd_bus_message_read(message, "sv", &key, "s", &value)) < 0) return r;
      if (std::strcmp(key, "description") == 0) binding.description = value;
      if (std::strcmp(key, "preferred_trigger") == 0) binding.preferredTrigger = value;
      if ((r = sd_bus_message_exit_container(message)) < 0) return r;
    }
    if (r < 0 || (r = sd_bus_message_exit_container(message)) < 0 || (r = sd_bus_message_exit_container(message)) < 0)
      return r;
  }
  if (r < 0 || (r = sd_bus_message_exit_container(message)) < 0) return r;
  const char* parentWindow = nullptr;
  if ((r = sd_bus_message_read(message, "s", &parentWindow)) < 0) return r;
  std::string handleToken;
  if ((r = readStringOptions(message, handleToken, nullptr)) < 0) return r;
  {
    std::lock_guard lock(self->mu_);
    self->binding_ = binding;
  }
  const std::string path = requestPath(message, handleToken);
  if ((r = sd_bus_reply_method_return(message, "o", path.c_str())) < 0) return r;
  if (!self->answers_.answerBind) return 1;
  const Answers& answers = self->answers_;
  return respond(sd_bus_message_get_bus(message), path, answers.bindCode, [&](sd_bus_message* m) {
    if (answers.bindCode != 0) return 0;
    int q = sd_bus_message_open_container(m, 'e', "sv");
    if (q >= 0) q = sd_bus_message_append(m, "s", "shortcuts");
    if (q >= 0) q = sd_bus_message_open_container(m, 'v', "a(sa{sv})");
    if (q >= 0) q = sd_bus_message_open_container(m, 'a', "(sa{sv})");
    if (q >= 0 && answers.bindsRequested) {
      q = sd_bus_message_append(m, "(sa{sv})", binding.shortcutID.c_str(), 2, "description", "s",
                                binding.description.c_str(), "trigger_description", "s",
                                answers.triggerDescription.c_str());
    }
    if (q >= 0) q = sd_bus_message_close_container(m);
    if (q >= 0) q = sd_bus_message_close_container(m);
    if (q >= 0) q = sd_bus_message_close_container(m);
    return q;
  });
}

FakeGlobalShortcutsPortal::FakeGlobalShortcutsPortal(const std::string& busAddress, Answers answers)
    : answers_(std::move(answers)), service_(busAddress) {
  static const sd_bus_vtable portalTable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("version", "u", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_METHOD("CreateSession", "a{sv}", "o", createSession, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("BindShortcuts", "oa(sa{sv})sa{sv}", "o", bindShortcuts, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("Activated", "osta{sv}", 0),
      SD_BUS_SIGNAL("Deactivated", "osta{sv}", 0),
      SD_BUS_VTABLE_END,
  };
  // Without shortcuts the portal still answers on its path, for another interface only.
  if (answers_.offersShortcuts) {
    service_.addObject(portalPath, shortcutsInterface, portalTable, this);
  } else {
    static const sd_bus_vtable screenCastTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("version", "u", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END,
    };
    service_.addObject(portalPath, "org.freedesktop.portal.ScreenCast", screenCastTable, this);
  }
  service_.own("org.freedesktop.portal.Desktop");
  service_.serve();
}

std::optional<FakeGlobalShortcutsPortal::Binding> FakeGlobalShortcutsPortal::binding() {
  std::lock_guard lock(mu_);
  return binding_;
}

std::string FakeGlobalShortcutsPortal::sessionHandle() {
  std::lock_guard lock(mu_);
  return sessionHandle_;
}

void FakeGlobalShortcutsPortal::press(const std::string& sessionHandle, const std::string& shortcutID) {
  service_.locked([&](sd_bus* bus) {
    for (const char* member : {"Activated", "Deactivated"}) {
      if (sd_bus_emit_signal(bus, portalPath, shortcutsInterface, member, "osta{sv}", sessionHandle.c_str(),
                             shortcutID.c_str(), uint64_t{1000}, 0) < 0) {
        throw std::runtime_error("the stand-in portal could not press a shortcut");
      }
    }
  });
}

}  // namespace orlume::testing
