#include "OrlumeCore/Capture/CaptureDecision.hpp"

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {

constexpr EnumWordTable<CaptureTrigger, 5> kTriggerWords{{
    {CaptureTrigger::appChanged, "appChanged"},
    {CaptureTrigger::windowChanged, "windowChanged"},
    {CaptureTrigger::inputSettled, "inputSettled"},
    {CaptureTrigger::contentChanged, "contentChanged"},
    {CaptureTrigger::wakeOrResume, "wakeOrResume"},
}};

using SkipReason = CaptureDecision::SkipReason;
constexpr EnumWordTable<SkipReason, 8> kReasonWords{{
    {SkipReason::screenLocked, "screen_locked"},
    {SkipReason::excluded, "app_excluded"},
    {SkipReason::passwordField, "password_field_skipped"},
    {SkipReason::idle, "idle_skipped"},
    {SkipReason::fullscreen, "fullscreen_skipped"},
    {SkipReason::duplicateFrame, "duplicate_frame"},
    {SkipReason::governorPostponed, "governor_postponed"},
    {SkipReason::screenRecordingDenied, "screen_recording_denied"},
}};

}  // namespace

std::string_view toString(CaptureTrigger trigger) { return wordOf(kTriggerWords, trigger); }
std::optional<CaptureTrigger> captureTriggerFromString(std::string_view text) { return valueOf(kTriggerWords, text); }
const std::vector<CaptureTrigger>& allCaptureTriggers() {
  static const std::vector<CaptureTrigger> all = allOf(kTriggerWords);
  return all;
}

std::string_view toString(SkipReason reason) { return wordOf(kReasonWords, reason); }
std::optional<SkipReason> skipReasonFromString(std::string_view text) { return valueOf(kReasonWords, text); }
const std::vector<SkipReason>& allSkipReasons() {
  static const std::vector<SkipReason> all = allOf(kReasonWords);
  return all;
}

}  // namespace orlume
