#include "OrlumeCore/Observability/Readiness.hpp"

namespace orlume {

namespace {

constexpr const char* kCheck = "\u2713";
constexpr const char* kWarning = "\u26A0";

const char* mark(bool holds) { return holds ? kCheck : kWarning; }

bool granted(PermissionState state) { return state == PermissionState::granted; }

std::string grantLine(PermissionState state, const char* label) {
  return std::string("    ") + mark(granted(state)) + label + std::string(toString(state));
}

}  // namespace

std::vector<std::string> Readiness::notReadyReasons() const {
  std::vector<std::string> reasons;
  if (!granted(permissions.screenRecording)) {
    reasons.push_back("screen & system-audio recording grant: " + std::string(toString(permissions.screenRecording)));
  }
  if (!granted(permissions.accessibility)) {
    reasons.push_back("accessibility grant: " + std::string(toString(permissions.accessibility)));
  }
  if (!granted(permissions.microphone)) {
    reasons.push_back("microphone grant: " + std::string(toString(permissions.microphone)));
  }
  for (const ModelStatus& model : models) {
    switch (model.state.kind()) {
      case ModelAssetState::Kind::present:
        break;
      case ModelAssetState::Kind::missing:
        reasons.push_back("model not downloaded: " + std::string(displayName(model.asset)) +
                          (model.downloadFailure ? " (download failed: " + *model.downloadFailure + ")" : ""));
        break;
      case ModelAssetState::Kind::unknown:
        reasons.push_back("model status unknown (" + std::string(displayName(model.asset)) + "): " +
                          model.state.reason());
        break;
    }
  }
  if (daemon != DaemonLifecycle::Status::enabled) {
    reasons.push_back("daemon not registered with systemd: " + std::string(toString(daemon)));
  }
  return reasons;
}

std::string Readiness::render() const {
  const std::vector<std::string> reasons = notReadyReasons();
  std::string text = std::string("readiness: ") + (reasons.empty() ? "READY \u2713" : "NOT READY \u26A0");
  text += "\n  permissions:";
  text += "\n" + grantLine(permissions.screenRecording, " screen & system-audio recording: ");
  text += "\n" + grantLine(permissions.accessibility, " accessibility: ");
  text += "\n" + grantLine(permissions.microphone, " microphone: ");
  text += "\n  models:";
  for (const ModelStatus& model : models) {
    text += std::string("\n    ") + mark(model.state.isPresent()) + " " + std::string(displayName(model.asset)) + ": ";
    switch (model.state.kind()) {
      case ModelAssetState::Kind::present: text += "present"; break;
      case ModelAssetState::Kind::missing:
        text += model.downloadFailure ? "MISSING \u2014 download failed: " + *model.downloadFailure
                                      : std::string("MISSING (will be pre-fetched)");
        // Speech recorded meanwhile is kept and transcribed once the model is in place.
        if (model.asset == ModelAsset::transcription) text += "; transcription waits for it";
        break;
      case ModelAssetState::Kind::unknown: text += "unknown \u2014 " + model.state.reason(); break;
    }
  }
  text += "\n  daemon:";
  text += std::string("\n    ") + mark(daemon == DaemonLifecycle::Status::enabled) + " systemd registration: " +
          std::string(toString(daemon));
  if (!reasons.empty()) {
    text += "\n\n  not ready \u2014 " + std::to_string(reasons.size()) + " item(s):";
    for (const std::string& reason : reasons) text += "\n    \u2022 " + reason;
  }
  return text;
}

}  // namespace orlume
