#include "OrlumeCore/Capture/CaptureDecision.hpp"

#include <array>
#include <utility>

namespace orlume {

namespace {

constexpr std::array<std::pair<CaptureTrigger, std::string_view>, 5> kTriggerWords{{
    {CaptureTrigger::appChanged, "appChanged"},
    {CaptureTrigger::windowChanged, "windowChanged"},
    {CaptureTrigger::inputSettled, "inputSettled"},
    {CaptureTrigger::contentChanged, "contentChanged"},
    {CaptureTrigger::wakeOrResume, "wakeOrResume"},
}};

using SkipReason = CaptureDecision::SkipReason;
constexpr std::array<std::pair<SkipReason, std::string_view>, 8> kReasonWords{{
    {SkipReason::screenLocked, "screen_locked"},
    {SkipReason::excluded, "app_excluded"},
    {SkipReason::passwordField, "password_field_skipped"},
    {SkipReason::idle, "idle_skipped"},
    {SkipReason::fullscreen, "fullscreen_skipped"},
    {SkipReason::duplicateFrame, "duplicate_frame"},
    {SkipReason::governorPostponed, "governor_postponed"},
    {SkipReason::screenRecordingDenied, "screen_recording_denied"},
}};

template <class Enum, size_t N>
std::string_view wordOf(const std::array<std::pair<Enum, std::string_view>, N>& words, Enum value) {
  for (const auto& [v, word] : words) {
    if (v == value) return word;
  }
  return "";
}

template <class Enum, size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, std::string_view>, N>& words, std::string_view text) {
  for (const auto& [v, word] : words) {
    if (word == text) return v;
  }
  return std::nullopt;
}

template <class Enum, size_t N>
std::vector<Enum> allOf(const std::array<std::pair<Enum, std::string_view>, N>& words) {
  std::vector<Enum> all;
  for (const auto& [v, word] : words) all.push_back(v);
  return all;
}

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
