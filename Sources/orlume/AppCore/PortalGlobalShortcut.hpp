// The recall panel's hot key on a Wayland desktop, where no program may grab keys for itself:
// a session with the desktop portal's global shortcuts, the one "recall" shortcut bound with
// Alt+Space as its preferred trigger (the desktop may choose another or ask the user first),
// and every activation of it handed on. Binding may wait for the user to answer a dialog, so
// all of it runs on a thread of the object's own: `onOutcome` hears once how binding went,
// `onActivated` hears every press afterwards. Both run on that thread. Destroying the object
// closes the portal session and joins the thread. A desktop without the interface, a refusal
// or a failing portal is an outcome, never an exception.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace orlume::app {

class PortalGlobalShortcut {
 public:
  struct Options {
    std::optional<std::string> busAddress{};  // nothing = the user's session bus
    std::chrono::milliseconds callTimeout{5000};
    // How long the user may take to answer the desktop's dialog about the shortcut.
    std::chrono::milliseconds answerTimeout{120000};
  };

  enum class Outcome {
    bound,       // presses arrive through onActivated
    notOffered,  // the desktop's portal has no global shortcuts
    refused,     // the user or the desktop declined the shortcut
    failed,      // the portal answered with an error or not at all
  };
  struct Result {
    Outcome outcome = Outcome::failed;
    std::string trigger;  // bound: the desktop's words for the keys ("" when it gives none)
    std::string reason;   // refused, failed: what went wrong
  };

  static constexpr const char* shortcutID = "recall";
  static constexpr const char* shortcutDescription = "Open recall";
  // In the shortcut notation the portal takes: modifiers, then the key's keysym name.
  static constexpr const char* preferredTrigger = "ALT+space";

  PortalGlobalShortcut(Options options, std::function<void(const Result&)> onOutcome, std::function<void()> onActivated);
  ~PortalGlobalShortcut();
  PortalGlobalShortcut(const PortalGlobalShortcut&) = delete;
  PortalGlobalShortcut& operator=(const PortalGlobalShortcut&) = delete;

  // The app's log line for an outcome ("Orlume: …"); without the hot key it says how else recall
  // opens: by the tray icon where a tray shows it, else by launching the app again.
  static std::string logLine(const Result& result, bool trayShown = true);

 private:
  void run(std::stop_token stop);

  Options options_;
  std::function<void(const Result&)> onOutcome_;
  std::function<void()> onActivated_;
  int wakeFd_ = -1;  // an eventfd the destructor writes to end every wait at once
  std::jthread thread_;
};

}  // namespace orlume::app
