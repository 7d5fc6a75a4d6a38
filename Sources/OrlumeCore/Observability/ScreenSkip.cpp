#include "OrlumeCore/Observability/ScreenSkip.hpp"

#include <nlohmann/json.hpp>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"

namespace orlume {

std::string ScreenSkip::why(DesktopSession session) const {
  const bool wayland = session == DesktopSession::wayland;
  switch (reason) {
    case Reason::ownWindow:
      return wayland ? "a window of Orlume is the active one" : "an Orlume window has the focus";
    case Reason::userIdle:
      return wayland ? "the desktop reports you idle" : "no keyboard or mouse input";
    case Reason::passwordField: return "a password field has the focus";
    case Reason::appExcluded: return "an excluded app is in front";
    case Reason::screenLocked: return "the screen is locked";
  }
  return {};
}

bool ScreenSkip::holdsSoundBack() const {
  return reason == Reason::passwordField || reason == Reason::appExcluded || reason == Reason::screenLocked;
}

std::string_view toString(ScreenSkip::Reason reason) {
  switch (reason) {
    case ScreenSkip::Reason::ownWindow: return "ownWindow";
    case ScreenSkip::Reason::userIdle: return "userIdle";
    case ScreenSkip::Reason::passwordField: return "passwordField";
    case ScreenSkip::Reason::appExcluded: return "appExcluded";
    case ScreenSkip::Reason::screenLocked: return "screenLocked";
  }
  return "userIdle";
}

std::optional<ScreenSkip::Reason> screenSkipReasonFromString(std::string_view word) {
  for (const auto reason : {ScreenSkip::Reason::ownWindow, ScreenSkip::Reason::userIdle, ScreenSkip::Reason::passwordField,
                            ScreenSkip::Reason::appExcluded, ScreenSkip::Reason::screenLocked}) {
    if (toString(reason) == word) return reason;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, const ScreenSkip& skip) {
  json = nlohmann::json::object();
  json["reason"] = std::string(toString(skip.reason));
  json["sinceNs"] = skip.sinceNs;
}

void from_json(const nlohmann::json& json, ScreenSkip& skip) {
  json_fields::requireObject(json, "screenSkip");
  const std::string word = json_fields::string(json_fields::required(json, "reason"), "reason");
  const auto reason = screenSkipReasonFromString(word);
  if (!reason) throw ValueCodingError(ValueCodingError::Code::dataCorrupted, "unknown screen skip reason " + word);
  skip.reason = *reason;
  skip.sinceNs = json_fields::int64(json_fields::required(json, "sinceNs"), "sinceNs");
}

}  // namespace orlume
