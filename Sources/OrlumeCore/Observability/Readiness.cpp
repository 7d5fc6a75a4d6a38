#include "OrlumeCore/Observability/Readiness.hpp"

namespace orlume {

namespace {

constexpr const char* kCheck = "\u2713";
constexpr const char* kWarning = "\u26A0";

const char* mark(bool holds) { return holds ? kCheck : kWarning; }

bool granted(PermissionState state) { return state == PermissionState::granted; }

std::string words(PermissionState state) {
  switch (state) {
    case PermissionState::granted: return "granted";
    case PermissionState::denied: return "denied";
    case PermissionState::notDetermined: return "not determined yet";
    case PermissionState::restricted: return "restricted";
    case PermissionState::unknown: return "unknown";
  }
  return "unknown";
}

std::string words(DaemonLifecycle::Status status) {
  switch (status) {
    case DaemonLifecycle::Status::enabled: return "enabled";
    case DaemonLifecycle::Status::notRegistered: return "not registered";
    case DaemonLifecycle::Status::requiresApproval: return "masked";
    case DaemonLifecycle::Status::notFound: return "its unit cannot be loaded";
    case DaemonLifecycle::Status::unknown: return "unknown";
  }
  return "unknown";
}

// The screen as the session kind has it: an X display that can be read, or a screen cast the
// desktop shares once its user answered the share dialog. System sound is recorded through the
// sound server on either, whatever happens to the screen.
std::string screenLabel(DesktopSession session) {
  return session == DesktopSession::wayland ? "screen (desktop portal\u2019s screen cast)" : "screen (X display)";
}

std::string screenWords(const Readiness& readiness) {
  const PermissionState state = readiness.permissions.screenRecording;
  if (readiness.session == DesktopSession::x11) {
    if (state == PermissionState::granted) return "readable";
    if (state == PermissionState::denied) return "cannot be read";
    return words(state);
  }
  if (state == PermissionState::granted) return "shared";
  if (const auto& wait = readiness.screenCastWait) {
    if (wait->dialogOpen) return "waiting for you to answer the desktop\u2019s share dialog";
    return "not shared \u2014 " + wait->message;
  }
  if (state == PermissionState::notDetermined) {
    return "not shared yet \u2014 the capture service asks the desktop for it when capture starts";
  }
  if (state == PermissionState::denied) return "not shared";
  return words(state);
}

// The accessibility bus as it is: which programs are read over it, or that none is, and what
// capture goes without then. It holds capture up on no session. Where the X server or sway names
// the windows, only what programs tell over the bus is missed; elsewhere programs built with GTK
// join the bus whatever the desktop's setting, so only the others go unnamed.
std::string accessibilityWords(const Readiness& readiness) {
  const PermissionState state = readiness.permissions.accessibility;
  if (state == PermissionState::granted) {
    if (readiness.accessiblePrograms.empty()) return "granted";
    std::string names;
    for (const std::string& name : readiness.accessiblePrograms) names += (names.empty() ? "" : ", ") + name;
    return "granted — programs read: " + names;
  }
  std::string text = state == PermissionState::denied ? "off — no program you work in is read over it" : words(state);
  const WindowTeller teller = readiness.teller();
  if (teller != WindowTeller::accessibilityBus) {
    return text + " (optional on " + (teller == WindowTeller::sway ? "sway" : "X11") + ": window titles come from " +
           std::string(windowTellerName(teller)) + " and the words on screen from text recognition)";
  }
  // A session without the bus reads no program, GTK's neither: the setting has nothing to turn on.
  const bool noBus = state == PermissionState::denied && readiness.accessibilityBusAnswers == false;
  if (noBus) text = "off \u2014 no accessibility bus answers in this session";
  text += " (optional: the words on screen come from text recognition; which program each moment shows is ";
  // A bus that does not answer tells of no program, GTK's neither.
  if (state != PermissionState::denied || noBus) return text + "not known)";
  return text + "known only for programs built with GTK, which join it whatever the desktop\u2019s setting)";
}

// The microphone as the sound server answers: an input to record, none (what the computer
// plays is recorded all the same), or no server to ask.
std::string microphoneWords(PermissionState state) {
  switch (state) {
    case PermissionState::granted: return "granted";
    case PermissionState::denied:
      return "no microphone — the sound server offers no input (optional: system sound is still recorded)";
    case PermissionState::unknown: return "the sound server cannot be reached — no sound is recorded";
    case PermissionState::notDetermined:
    case PermissionState::restricted: break;
  }
  return words(state);
}

std::string daemonWords(const Readiness& readiness) {
  const bool enabled = readiness.daemon == DaemonLifecycle::Status::enabled;
  if (!readiness.runningDaemonPid) return "systemd registration: " + words(readiness.daemon);
  std::string text =
      "running (process " + std::to_string(*readiness.runningDaemonPid) + "); systemd registration: " + words(readiness.daemon);
  if (readiness.daemon == DaemonLifecycle::Status::unknown) {
    text += " — whether it starts by itself when you log in is not known";
  } else if (!enabled) {
    text += " — it does not start by itself when you log in";
  }
  return text;
}

}  // namespace

std::vector<std::string> Readiness::permissionLines() const {
  std::string screen = std::string(mark(granted(permissions.screenRecording) && !screenHeldBack)) + " " +
                       screenLabel(session) + ": " + screenWords(*this);
  if (screenHeldBack) screen += " \u2014 " + *screenHeldBack;
  return {screen,
          std::string(mark(granted(permissions.accessibility))) + " accessibility: " + accessibilityWords(*this),
          std::string(mark(granted(permissions.microphone))) + " microphone: " + microphoneWords(permissions.microphone)};
}

std::vector<std::string> Readiness::notReadyReasons() const {
  std::vector<std::string> reasons;
  if (!granted(permissions.screenRecording)) reasons.push_back(screenLabel(session) + ": " + screenWords(*this));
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
  if (daemon != DaemonLifecycle::Status::enabled && !runningDaemonPid) {
    reasons.push_back("daemon\u2019s systemd registration: " + words(daemon));
  }
  return reasons;
}

std::string Readiness::render() const {
  const std::vector<std::string> reasons = notReadyReasons();
  std::string text = std::string("readiness: ") + (reasons.empty() ? "READY \u2713" : "NOT READY \u26A0");
  text += "\n  permissions:";
  for (const std::string& line : permissionLines()) text += "\n    " + line;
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
  text += std::string("\n    ") + mark(daemon == DaemonLifecycle::Status::enabled || runningDaemonPid.has_value()) + " " +
          daemonWords(*this);
  if (!reasons.empty()) {
    text += "\n\n  not ready \u2014 " + std::to_string(reasons.size()) + " item(s):";
    for (const std::string& reason : reasons) text += "\n    \u2022 " + reason;
  }
  return text;
}

std::optional<std::string> Readiness::screenNotRecorded() const {
  if (granted(permissions.screenRecording)) return std::nullopt;
  // The portal's reason may be whole sentences of its own, already ended.
  const std::string words = screenWords(*this);
  return "The screen is not recorded on this desktop: " + words + (words.ends_with('.') ? "" : ".");
}

WindowTeller Readiness::teller() const {
  if (session != DesktopSession::wayland) return WindowTeller::xServer;
  return sway ? WindowTeller::sway : WindowTeller::accessibilityBus;
}

Readiness Readiness::ofDaemon(const ReadinessState& state, DesktopSession session) {
  Readiness readiness;
  readiness.permissions.screenRecording = state.permissions.screenRecording;
  readiness.permissions.accessibility = state.permissions.accessibility;
  readiness.permissions.microphone = state.permissions.microphone;
  readiness.session = session;
  if (session == DesktopSession::wayland && state.captureWaiting &&
      state.captureWaiting->cause == CaptureWaiting::Cause::screenCastUnavailable) {
    readiness.screenCastWait = state.captureWaiting;
  }
  return readiness;
}

}  // namespace orlume
