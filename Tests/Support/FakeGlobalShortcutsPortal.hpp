// The desktop portal's global shortcuts played on a private bus: the real name, path,
// interface, methods and signals, with answers a test chooses. It records what the client
// asked to bind and can press a shortcut (the Activated signal). Requests are served on the
// stand-in's own thread; what it records is read under its lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "Support/FakeBusService.hpp"

namespace orlume::testing {

class FakeGlobalShortcutsPortal {
 public:
  struct Answers {
    bool offersShortcuts = true;  // false: the portal answers, but has no global shortcuts
    uint32_t createSessionCode = 0;
    uint32_t bindCode = 0;
    bool answerBind = true;        // false: BindShortcuts is acknowledged but never answered
    bool bindsRequested = true;    // false: the answer lists no shortcut at all
    std::string triggerDescription = "Alt+Space";
  };
  // What the client asked for in BindShortcuts.
  struct Binding {
    std::string sessionHandle;
    std::string shortcutID;
    std::string description;
    std::string preferredTrigger;
    int shortcutCount = 0;
  };

  FakeGlobalShortcutsPortal(const std::string& busAddress, Answers answers);

  // The binding asked for, once BindShortcuts came.
  std::optional<Binding> binding();
  // The session handle of the last session made ("" before any).
  std::string sessionHandle();
  // Emits Activated (and Deactivated) for `shortcutID` in `sessionHandle`.
  void press(const std::string& sessionHandle, const std::string& shortcutID);

 private:
  static int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*);
  static int createSession(sd_bus_message* message, void* self, sd_bus_error*);
  static int bindShortcuts(sd_bus_message* message, void* self, sd_bus_error*);

  Answers answers_;
  std::mutex mu_;  // guards what is recorded
  std::optional<Binding> binding_;
  std::string sessionHandle_;
  int sessions_ = 0;
  FakeBusService service_;  // last: it stops serving before the state above goes
};

}  // namespace orlume::testing
