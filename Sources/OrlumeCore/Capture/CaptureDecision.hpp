// The words of one capture decision: what triggered the attempt, the signals it rests on, and
// the decision itself (capture, or skip with a reason). Skip reasons are spelled exactly as the
// capture-state event kinds of the same meaning. Plain values.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace orlume {

enum class CaptureTrigger { appChanged, windowChanged, inputSettled, contentChanged, wakeOrResume };

std::string_view toString(CaptureTrigger trigger);
// Exact, case-sensitive; nothing for any other text.
std::optional<CaptureTrigger> captureTriggerFromString(std::string_view text);
const std::vector<CaptureTrigger>& allCaptureTriggers();

class CaptureDecision {
 public:
  enum class SkipReason {
    screenLocked,
    excluded,
    passwordField,
    idle,
    fullscreen,
    duplicateFrame,
    governorPostponed,
    screenRecordingDenied,
  };

  static CaptureDecision capture() { return CaptureDecision(std::nullopt); }
  static CaptureDecision skip(SkipReason reason) { return CaptureDecision(reason); }

  bool capturesAFrame() const noexcept { return !reason_; }
  // The reason of a skip; absent for a capture.
  std::optional<SkipReason> skipReason() const noexcept { return reason_; }

  bool operator==(const CaptureDecision&) const = default;

 private:
  explicit CaptureDecision(std::optional<SkipReason> reason) : reason_(reason) {}
  std::optional<SkipReason> reason_;
};

// "screen_locked", "app_excluded", "password_field_skipped", "idle_skipped", "fullscreen_skipped",
// "duplicate_frame", "governor_postponed", "screen_recording_denied".
std::string_view toString(CaptureDecision::SkipReason reason);
std::optional<CaptureDecision::SkipReason> skipReasonFromString(std::string_view text);
const std::vector<CaptureDecision::SkipReason>& allSkipReasons();

struct CaptureSignals {
  bool isScreenLocked = false;
  bool isIdle = false;
  bool isFullscreen = false;
  bool frameIsDuplicate = false;
  std::optional<CaptureDecision::SkipReason> exclusion;  // decided by the privacy gate

  bool operator==(const CaptureSignals&) const = default;
};

}  // namespace orlume
