#include "orlume/AppCore/CaptureNotice.hpp"

#include "orlume/AppCore/SoundText.hpp"

namespace orlume::app {

bool CaptureNotice::due(const Facts& facts) {
  return facts.read && facts.serviceRunning && !facts.setupNeeded && !facts.captureWaits && !facts.paused &&
         !facts.heldBack && !facts.trayShown && !facts.setupOpen;
}

std::string CaptureNotice::summary() { return "Orlume is recording your screen"; }

std::string CaptureNotice::body(const AppReach& reach, const Facts& facts) {
  std::string text;
  if (!facts.soundRecorded) {
    text = "What you see is kept on this computer and searchable; no sound is recorded, as the sound server can\u2019t "
           "be reached.";
  } else if (!facts.speechModelPresent) {
    text = "What you see is kept on this computer and searchable. What you hear is kept too, and becomes searchable "
           "once the speech model is downloaded.";
  } else {
    text = "What you see and hear is kept on this computer and searchable.";
  }
  // What the computer plays is heard and kept; what the user says needs a microphone.
  if (facts.soundRecorded && !facts.microphoneRecorded) {
    if (auto said = SoundText::missing(PermissionState::denied)) text += " " + *said;
  }
  if (facts.blocklistNote) text += " " + *facts.blocklistNote;
  text += " This desktop shows no tray icon: launch Orlume again to reach it \u2014 its status popover opens, with "
          "recall, browse and settings.";
  if (reach.hotKey) text += " " + *reach.hotKey + " opens recall.";
  return text;
}

CaptureNotice::CaptureNotice(SetupDecision told, std::shared_ptr<DesktopNotifier> notifier,
                             std::shared_ptr<AppExecutor> executor, std::function<void(std::string_view)> log)
    : told_(std::move(told)), notifier_(std::move(notifier)), executor_(std::move(executor)), log_(std::move(log)) {}

void CaptureNotice::consider(const Facts& facts, const AppReach& reach) {
  if (asked_ || !notifier_ || !due(facts) || told_.given()) return;
  asked_ = true;
  // The service may take its time to answer: asked off the main thread, where what it took is
  // kept at once, so that an app that quits right after does not tell it again.
  executor_->inBackground([this, alive = liveness_.watch(), notifier = notifier_, executor = executor_, told = told_,
                           summary = summary(), body = body(reach, facts)] {
    const bool shown = notifier->notify(summary, body);
    const bool kept = shown && told.record();
    executor->onMain([this, alive, shown, kept] {
      if (!Liveness::isAlive(alive)) return;
      if (!shown) {
        log_("Orlume: the desktop took no notification that the screen is recorded; it is tried again at the next "
             "launch.");
      } else if (!kept) {
        log_("Orlume: could not keep that the desktop said the screen is recorded; it says so again at the next "
             "launch.");
      }
    });
  });
}

}  // namespace orlume::app
