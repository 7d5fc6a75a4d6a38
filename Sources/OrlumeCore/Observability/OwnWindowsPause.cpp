#include "OrlumeCore/Observability/OwnWindowsPause.hpp"

#include <array>
#include <ctime>
#include <string_view>

#include <nlohmann/json.hpp>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"

namespace orlume {

namespace {

struct WindowWords {
  std::string_view name;
  std::string_view words;
};

constexpr std::array<WindowWords, 6> kWindows{{
    {"browse", "browse window"},
    {"settings", "settings window"},
    {"setup", "setup window"},
    {"moment", "moment window"},
    {"recall", "recall panel"},
    {"popover", "status popover"},
}};

std::string wordsFor(const std::string& name) {
  for (const auto& window : kWindows) {
    if (window.name == name) return std::string(window.words);
  }
  // A name a newer app gives.
  return name + " window";
}

// The broken-down time of `ns` in `zone`.
std::tm localTime(int64_t ns, const TimeZone& zone) {
  const int64_t seconds = ns / 1'000'000'000 - (ns % 1'000'000'000 < 0 ? 1 : 0);
  const time_t shifted = static_cast<time_t>(seconds + zone.offsetSeconds(seconds));
  std::tm parts{};
  gmtime_r(&shifted, &parts);
  return parts;
}

}  // namespace

std::string OwnWindowsPause::windowsWords(const std::vector<std::string>& windows) {
  if (windows.empty()) return "Orlume\u2019s windows";
  std::string text = "Orlume\u2019s ";
  for (size_t i = 0; i < windows.size(); ++i) {
    if (i > 0) text += i + 1 == windows.size() ? " and " : ", ";
    text += wordsFor(windows[i]);
  }
  return text;
}

std::string OwnWindowsPause::whileActive() const {
  if (windows.empty()) return "a window of Orlume is the active one";
  // One window is active at a time; a flag naming more (a menu opening over another window of
  // the app) says one of them is.
  return (windows.size() == 1 ? "" : "one of ") + windowsWords(windows) + " is the active window";
}

std::string OwnWindowsPause::describe(int64_t nowNs, const TimeZone& zone) const {
  const std::tm since = localTime(sinceNs, zone);
  const std::tm now = localTime(nowNs, zone);
  const bool sameDay = since.tm_year == now.tm_year && since.tm_yday == now.tm_yday;
  char clock[32];
  const size_t written = std::strftime(clock, sizeof clock, sameDay ? "%H:%M" : "%b %d %H:%M", &since);
  return "not recorded since " + std::string(clock, written) + " while " + whileActive();
}

std::string OwnWindowsPause::length(int64_t nanoseconds) {
  const int64_t seconds = nanoseconds > 0 ? nanoseconds / 1'000'000'000 : 0;
  const auto twoDigits = [](int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); };
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < 3600) return std::to_string(seconds / 60) + "m " + twoDigits(seconds % 60) + "s";
  return std::to_string(seconds / 3600) + "h " + twoDigits(seconds % 3600 / 60) + "m";
}

void to_json(nlohmann::json& json, const OwnWindowsPause& pause) {
  json = nlohmann::json::object();
  json["sinceNs"] = pause.sinceNs;
  if (!pause.windows.empty()) json["windows"] = pause.windows;
}

void from_json(const nlohmann::json& json, OwnWindowsPause& pause) {
  json_fields::requireObject(json, "screenHeldBack");
  pause.sinceNs = json_fields::int64(json_fields::required(json, "sinceNs"), "sinceNs");
  pause.windows.clear();
  if (const nlohmann::json* windows = json_fields::optional(json, "windows")) {
    if (!windows->is_array()) {
      throw ValueCodingError(ValueCodingError::Code::typeMismatch, "expected an array for windows");
    }
    for (const auto& window : *windows) pause.windows.push_back(json_fields::string(window, "windows"));
  }
}

}  // namespace orlume
