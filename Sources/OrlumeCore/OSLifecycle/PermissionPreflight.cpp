#include "OrlumeCore/OSLifecycle/PermissionPreflight.hpp"

namespace orlume {

namespace {

std::string line(PermissionState state, std::string_view label) {
  return std::string("  ") + (state == PermissionState::granted ? "\u2713" : "\u26A0") +
         std::string(label) + std::string(toString(state));
}

}  // namespace

PermissionPreflight PermissionPreflight::read(const PermissionProbe& probe) {
  return PermissionPreflight{probe.screenRecording(), probe.accessibility(), probe.microphone()};
}

PermissionState PermissionPreflight::mapAuthorizationStatus(int64_t rawStatus) {
  switch (rawStatus) {
    case 0: return PermissionState::notDetermined;
    case 1: return PermissionState::restricted;
    case 2: return PermissionState::denied;
    case 3: return PermissionState::granted;
    default: return PermissionState::unknown;
  }
}

bool PermissionPreflight::readyForPhase1Capture() const {
  return screenRecording == PermissionState::granted && accessibility == PermissionState::granted;
}

bool PermissionPreflight::readyForCapture() const { return screenRecording == PermissionState::granted; }

std::string PermissionPreflight::render() const {
  return "permissions:\n" + line(screenRecording, " screen recording: ") + "\n" +
         line(accessibility, " accessibility: ") + "\n" +
         line(microphone, " microphone (sound recording): ");
}

}  // namespace orlume
