#include "orlume/AppCore/SoundText.hpp"

namespace orlume::app {

std::optional<std::string> SoundText::missing(PermissionState microphone) {
  if (microphone == PermissionState::granted) return std::nullopt;
  if (microphone == PermissionState::denied) {
    return "What you say isn\u2019t recorded: the sound server offers no microphone (what your computer plays still "
           "is).";
  }
  return "No sound is recorded: the sound server can\u2019t be reached.";
}

std::string SoundText::recordedKinds(PermissionState microphone) {
  if (microphone == PermissionState::granted) return "screen + audio";
  if (microphone == PermissionState::denied) return "screen + computer sound";
  return "screen only";
}

}  // namespace orlume::app
