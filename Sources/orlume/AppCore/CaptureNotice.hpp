// Where no tray shows (GNOME as shipped), nothing on screen says that capture runs once the
// share dialog is answered and setup has nothing left to ask: the app tells it once, the
// desktop's own way (a notification), with how to reach the app. That it was told is kept across
// launches beside setup's own decision. Main thread only, but for the notifier.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/AppReach.hpp"
#include "orlume/AppCore/LaunchSurface.hpp"

namespace orlume::app {

// The desktop's notifications.
class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Shows a notification from Orlume; true once the desktop's notification service took it.
  // Waits at most a few seconds for the service; any thread.
  virtual bool notify(const std::string& summary, const std::string& body) = 0;
};

// The freedesktop notification service on the session bus at `busAddress` (nothing: the user's
// own session bus).
std::shared_ptr<DesktopNotifier> makeDesktopNotifier(std::optional<std::string> busAddress = std::nullopt);

class CaptureNotice {
 public:
  static constexpr const char* fileName = ".capture-told";

  // What the status model last read.
  struct Facts {
    bool read = false;            // a whole read is in
    bool serviceRunning = false;  // the daemon runs
    bool setupNeeded = true;      // something capture cannot do without is missing
    bool captureWaits = false;    // the daemon waits (the share dialog, the keyring, the store)
    bool paused = false;          // the user paused capture
    bool heldBack = false;        // the app's windows hold the screen back now
    bool trayShown = true;        // a tray host shows the app's icon
    bool setupOpen = false;       // the setup window shows: it says all this itself, and it is not over
    bool soundRecorded = true;    // the sound server answers, so what the computer plays is recorded
    bool microphoneRecorded = true;  // it offers a microphone, so what the user says is recorded too
    bool speechModelPresent = true;  // recorded speech is transcribed, so it can be found
    // That password managers are recorded like any other program now (BlocklistText::blindSpot).
    std::optional<std::string> blocklistNote{};
  };

  // The screen is recorded now, nothing is left to set up, setup is not on screen, and no tray
  // shows that capture runs.
  static bool due(const Facts& facts);
  static std::string summary();
  // That the screen is recorded, what of the sound is (and whether it can be found yet), that
  // password managers are recorded too where the service cannot tell them, and how to reach the
  // app here.
  static std::string body(const AppReach& reach, const Facts& facts);

  // `told`: where it is kept that the user was told (SetupDecision::defaultURL with fileName).
  CaptureNotice(SetupDecision told, std::shared_ptr<DesktopNotifier> notifier, std::shared_ptr<AppExecutor> executor,
                std::function<void(std::string_view)> log);

  // Tells the user once it is due, unless told at an earlier launch. A desktop without a
  // notification service is asked once per launch; the next launch asks again.
  void consider(const Facts& facts, const AppReach& reach);

 private:
  SetupDecision told_;
  std::shared_ptr<DesktopNotifier> notifier_;
  std::shared_ptr<AppExecutor> executor_;
  std::function<void(std::string_view)> log_;
  bool asked_ = false;  // this launch
  Liveness liveness_;
};

}  // namespace orlume::app
