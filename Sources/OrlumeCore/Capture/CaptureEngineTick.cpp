// One capture cycle of the engine: per display the decision signals, a content probe at most
// every few seconds per unchanged window (and in each of the few cycles after a capture, in case
// the window was still drawing), the coordinator's step, then the privacy latch, the OCR jobs of
// a capturing cycle and, when no display produced an outcome, a fallback decision.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/CaptureEngine.hpp"
#include "OrlumeCore/Capture/FrameDifference.hpp"
#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Capture/PhaseTimeout.hpp"

namespace orlume {
namespace {

using SkipReason = CaptureDecision::SkipReason;

constexpr int64_t nanosPerSecond = 1'000'000'000;
constexpr double dedupFraction = 0.015;
constexpr int64_t maxColorDistance = 24;
// Cycles after a capture in which a small change of the screen may still turn out to be a
// window finishing its drawing (it changes, then stands still for a cycle). A window drawn in
// two or three steps is kept once more, finished; one that never stands still is not kept again.
constexpr int settleProbes = 3;

// "<bundle id>|<window title>", each "-" when absent.
std::string windowSignature(const CaptureContext& context) {
  return context.appBundleId.value_or("-") + "|" + context.windowTitle.value_or("-");
}

std::string describe(const std::exception& error) {
  const char* text = error.what();
  return text && *text ? text : "unknown error";
}

}  // namespace

CaptureEngine::Outcome CaptureEngine::tick() {
  std::lock_guard lock(cycleMu_);
  return tickLocked();
}

CaptureEngine::Outcome CaptureEngine::tickLocked() {
  lastCycleStalled_ = false;
  const int64_t budget = config_.phaseTimeoutNanos;
  const std::string budgetSeconds = std::to_string(budget / nanosPerSecond);

  // Asked before the displays are read: the check may open the screen (a Wayland cast after a
  // wait), and only then are its monitors known. Displays read before it would offer the cast's
  // frames under a display that does not exist.
  const bool granted = services_.screenRecordingGranted();

  // Once a stop has let go of the screen, a cycle that still begins finds it unshared: that is
  // the stop, not a wait, and saying it waits would be untrue.
  if (!granted && !screenDeniedLogged_ && !screenReleased_) {
    log("capture: the screen is not recorded \u2014 " +
        (services_.screenWaitWords
             ? services_.screenWaitWords()
             : std::string("the X display cannot be read by this session; capture resumes by itself once it can")));
    screenDeniedLogged_ = true;
  } else if (granted && screenDeniedLogged_) {
    log("capture: screen recording granted — screen capture resumed");
    screenDeniedLogged_ = false;
  }

  std::vector<DisplayContext> displays;
  try {
    displays = withPhaseTimeout(budget, "displayContexts", [context = services_.context, mu = contextCallMu_] {
      std::lock_guard lock(*mu);
      return context->currentDisplayContexts();
    });
  } catch (const std::exception&) {
    lastCycleStalled_ = true;
    log("⚠️ capture: 'displayContexts' wedged >" + budgetSeconds +
        "s — skipping cycle, backing off; audio unaffected (#100)");
    return Outcome::skipped(SkipReason::duplicateFrame);
  }

  const bool secureFieldFocused = services_.secureField->isSecureFieldFocused();
  const bool locked = services_.isLocked();
  const bool idle = services_.idleSeconds() >= config_.idleThresholdSeconds;

  std::optional<Outcome> outcome;
  bool outcomeForOwnWindow = false;  // the adopted skip is for a window of the app
  bool foregroundExcluded = false;
  bool captured = false;
  std::set<int64_t> lookedAt;  // the displays whose screen this cycle reads
  for (const DisplayContext& display : displays) {
    bool ownWindowSkipped = false;
    const auto adopt = [&](const Outcome& result) {
      if (outcome && !display.isForeground) return;
      outcome = result;
      outcomeForOwnWindow = ownWindowSkipped;
    };
    std::optional<SkipReason> exclusion = PrivacyGate::exclusion(
        display.context, display.isForeground && secureFieldFocused, services_.privacyConfig);
    // Only a password field or a blocked application holds sound recording back; the app's own
    // window is kept off the screen record alone, so a meeting goes on being heard while the
    // user looks something up.
    if (display.isForeground) foregroundExcluded = exclusion.has_value();
    if (!exclusion && display.context.ownAppWindow) {
      exclusion = SkipReason::excluded;
      ownWindowSkipped = true;
    }

    if (!granted) {
      adopt(Outcome::skipped(SkipReason::screenRecordingDenied));
      continue;
    }

    const int64_t key = display.context.displayId.value_or(static_cast<int64_t>(display.cgDisplayID));
    std::string signature = windowSignature(display.context);
    const auto seen = lastSignatures_.find(key);
    const bool sameWindow = seen != lastSignatures_.end() && seen->second == signature;
    lastSignatures_[key] = std::move(signature);

    const bool eligibleButForGrabber = !idle && !locked && !exclusion;
    // A window that is no longer the one captured, or no longer read, is not waited on.
    if (!sameWindow || !eligibleButForGrabber) settling_.erase(key);
    lookedAt.insert(key);
    const auto settle = settling_.find(key);
    bool duplicate = false;
    std::optional<FramePixels> probeFrame;
    std::optional<FrameSignature> probeSignature;
    bool redrawn = false;
    if (services_.probeGrabber && eligibleButForGrabber) {
      const int64_t now = services_.now();
      const auto lastProbe = lastProbeAt_.find(key);
      const int64_t lastProbeAt = lastProbe == lastProbeAt_.end() ? 0 : lastProbe->second;
      const bool probeDue = !sameWindow || now - lastProbeAt >= config_.contentProbeIntervalNanos;
      if (!probeDue && settle == settling_.end()) {
        duplicate = true;
      } else {
        try {
          FramePixels frame = withPhaseTimeout(
              budget, "probeGrab", [grabber = services_.probeGrabber, mu = probeCallMu_, id = display.cgDisplayID] {
                std::lock_guard lock(*mu);
                return grabber->grab(id);
              });
          // A probe made only because the window may still be drawing leaves the regular
          // probes' cadence as it was.
          if (probeDue) lastProbeAt_[key] = now;
          auto frameSignature =
              frame.image ? PerceptualHash::compute(*frame.image, PerceptualHash::defaultSide) : std::nullopt;
          const auto stored = lastFrameSig_.find(key);
          // The usual test, made by the regular probe: a near repeat of the frame kept last.
          const auto repeatsKept = [&] {
            const int64_t threshold =
                std::max<int64_t>(1, PerceptualHash::dedupThreshold(stored->second.side, dedupFraction));
            // The signature alone calls typing or a replaced page in a light window unchanged;
            // the content grid beside it sees text change, but not a cursor blink or clock tick.
            return frameSignature->isDuplicateOf(stored->second, threshold, maxColorDistance);
          };
          if (!frameSignature) {
            duplicate = sameWindow;  // the frame is dropped; the coordinator grabs anew
            if (settle != settling_.end()) settling_.erase(settle);
          } else if (settle != settling_.end() && stored != lastFrameSig_.end()) {
            Settling& waiting = settle->second;
            const PixelImage& seen = *frame.image;
            if (probeDue && !repeatsKept()) {
              settling_.erase(settle);  // changed beyond a repeat: kept as any change is
            } else if (waiting.changedTo && !FrameDifference::beyondTextCursors(*waiting.changedTo, seen)) {
              // It drew something and now stands still: the window finished drawing, and this
              // frame is kept however little it differs from the one kept before (a first
              // letter drawn late). Back where it was kept, it is a repeat.
              if (FrameDifference::beyondTextCursors(*waiting.kept, seen)) redrawn = true;
              else duplicate = true;
              settling_.erase(settle);
            } else if (!waiting.changedTo && !FrameDifference::beyondTextCursors(*waiting.kept, seen)) {
              duplicate = true;  // nothing drawn but a cursor: nothing was left to draw
              settling_.erase(settle);
            } else {
              // Drew a little, or is still drawing: kept once it stands still. A window that
              // goes on changing (a clock's seconds) is given up after a few cycles.
              duplicate = true;
              waiting.changedTo = frame.image;
              if (--waiting.probesLeft <= 0) settling_.erase(settle);
            }
          } else if (sameWindow && stored != lastFrameSig_.end()) {
            duplicate = repeatsKept();
          }
          if (frameSignature && !duplicate) {
            frame.redrawn = redrawn;
            probeFrame = std::move(frame);
            probeSignature = std::move(frameSignature);
          }
        } catch (const OwnWindowsMayShow&) {
          // A window of the app showed by the time the screen was read: this display is
          // skipped as the app's own, and the coordinator grabs nothing.
          exclusion = SkipReason::excluded;
          ownWindowSkipped = true;
        } catch (const std::exception& error) {
          if (dynamic_cast<const CaptureTimedOut*>(&error)) lastCycleStalled_ = true;
          if (!probeFailLogged_ && !screenReleased_) {
            log("capture: content probe grab failed (" + describe(error) + ") — window-only dedup until it recovers");
            probeFailLogged_ = true;
          }
          duplicate = sameWindow;
        }
      }
    } else {
      duplicate = eligibleButForGrabber && sameWindow;
    }

    const CaptureTrigger trigger = sameWindow ? CaptureTrigger::contentChanged : CaptureTrigger::windowChanged;
    // Read only when the frame is going to be offered for capture: a locked or idle screen is
    // skipped by the policy anyway, and its window text has no business leaving the screen.
    std::optional<std::vector<OCRLine>> axText;
    if (eligibleButForGrabber && display.isForeground && !duplicate) {
      std::lock_guard lock(*contextCallMu_);
      axText = services_.context->foregroundAccessibleText();
    }

    const CaptureSignals signals{locked, idle, false, duplicate, exclusion};
    // What the window showed when captured, for the next cycles to tell whether it drew more.
    const std::shared_ptr<const PixelImage> keptImage = probeFrame ? probeFrame->image : nullptr;
    try {
      const Outcome result = withPhaseTimeout(
          budget, "coordinator.handle",
          [coordinator = services_.coordinator, trigger, signals, context = display.context, id = display.cgDisplayID,
           frame = std::move(probeFrame), text = std::move(axText)]() mutable {
            return coordinator->handle(trigger, signals, context, id, std::move(frame), std::move(text));
          });
      if (result.isCaptured()) {
        captured = true;
        if (probeSignature) {
          // Whatever made the capture: a new window often shows under the name of the one
          // before (every window of a terminal has the same name, and on Wayland a window
          // whose toolkit does not speak to the accessibility bus has none), and is seen as
          // changed content.
          if (keptImage) settling_[key] = Settling{settleProbes, keptImage, nullptr};
          lastFrameSig_[key] = std::move(*probeSignature);
        }
      }
      adopt(result);
    } catch (const OwnWindowsMayShow&) {
      ownWindowSkipped = true;
      adopt(Outcome::skipped(SkipReason::excluded));
    } catch (const std::exception&) {
      // A grab cut short by the stop's release of the screen is no hang: the loop ends anyway.
      if (screenReleased_) continue;
      lastCycleStalled_ = true;
      log("⚠️ capture: 'coordinator.handle' wedged >" + budgetSeconds + "s on display " + std::to_string(key) +
          " — skipping it this cycle (#100)");
    }
  }

  // A display gone (or no longer shared) lets go of the frames kept to watch it.
  std::erase_if(settling_, [&](const auto& entry) { return !lookedAt.contains(entry.first); });

  // Set before the OCR jobs run, so that slow or failing OCR never keeps audio recording
  // behind a password field or a blocked application.
  privacyLatch_.setExcluded(foregroundExcluded);

  // A frame still parked is a moment whose text a failed reading left to do (a stop, a reader
  // that ended without an answer): its retry is drained even while the screen stands still and
  // makes no new frame, or its text would wait for the next change on screen.
  if (captured || services_.coordinator->buffer()->count() > 0) drainOCRJobs();

  if (!outcome) {
    // Marked duplicate, so the policy answers with a skip and nothing is grabbed; the decision
    // is still recorded like any other.
    outcome = services_.coordinator->handle(CaptureTrigger::contentChanged,
                                            CaptureSignals{locked, idle, false, true, std::nullopt}, CaptureContext{},
                                            ContextProvider::mainDisplayID, std::nullopt, std::nullopt);
  }
  // Every skip of the screen the user would otherwise not know of, so that no surface says
  // capture runs while nothing is kept. A duplicate frame is recorded already (the screen is
  // read), a denied screen is said by what capture waits for.
  std::optional<ScreenSkip::Reason> skip;
  if (!captured && outcome->skipReason()) {
    switch (*outcome->skipReason()) {
      case SkipReason::idle: skip = ScreenSkip::Reason::userIdle; break;
      case SkipReason::excluded:
        skip = outcomeForOwnWindow ? ScreenSkip::Reason::ownWindow : ScreenSkip::Reason::appExcluded;
        break;
      case SkipReason::passwordField: skip = ScreenSkip::Reason::passwordField; break;
      case SkipReason::screenLocked: skip = ScreenSkip::Reason::screenLocked; break;
      default: break;
    }
  }
  updateScreenSkip(skip);
  return *outcome;
}

void CaptureEngine::updateScreenSkip(std::optional<ScreenSkip::Reason> reason) {
  if (!reason && !screenSkip_) return;
  if (reason && screenSkip_ && screenSkip_->reason == *reason) return;
  if (reason) screenSkip_ = ScreenSkip{*reason, services_.now()};
  else screenSkip_.reset();
  if (services_.screenSkipChanged) services_.screenSkipChanged(screenSkip_);
}

void CaptureEngine::drainOCRJobs() {
  for (;;) {
    const auto result = services_.ocrWorker->tick();
    if (result.kind == JobWorker::TickOutcome::Kind::postponed || result.kind == JobWorker::TickOutcome::Kind::idle) {
      return;
    }
  }
}

}  // namespace orlume
