#include "OrlumeCore/Observability/CaptureWaiting.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"

namespace orlume {

namespace {

using Cause = CaptureWaiting::Cause;

struct CauseText {
  Cause cause;
  std::string_view word;
  std::string_view words;
};

constexpr std::array<CauseText, 6> kCauses{{
    {Cause::keyringLocked, "keyringLocked", "the keyring is locked"},
    {Cause::noSessionBus, "noSessionBus", "no session bus"},
    {Cause::noKeyService, "noKeyService", "no keyring service on the session bus"},
    {Cause::keyStoreFailed, "keyStoreFailed", "the keyring did not give the master key"},
    {Cause::databaseUnavailable, "databaseUnavailable", "the database cannot be opened"},
    {Cause::screenCastUnavailable, "screenCastUnavailable", "the screen is not shared yet"},
}};

}  // namespace

std::string_view CaptureWaiting::words(Cause cause) {
  for (const auto& text : kCauses) {
    if (text.cause == cause) return text.words;
  }
  return "";
}

std::string CaptureWaiting::describe() const { return std::string(words(cause)) + ": " + message; }

std::string_view toString(Cause cause) {
  for (const auto& text : kCauses) {
    if (text.cause == cause) return text.word;
  }
  return "";
}

std::optional<Cause> captureWaitingCauseFromString(std::string_view word) {
  for (const auto& text : kCauses) {
    if (text.word == word) return text.cause;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, const CaptureWaiting& waiting) {
  json = nlohmann::json::object();
  json["cause"] = std::string(toString(waiting.cause));
  json["message"] = waiting.message;
  json["sinceNs"] = waiting.sinceNs;
  if (waiting.nextAttemptNs) json["nextAttemptNs"] = *waiting.nextAttemptNs;
  if (waiting.dialogOpen) json["dialogOpen"] = true;
}

void from_json(const nlohmann::json& json, CaptureWaiting& waiting) {
  json_fields::requireObject(json, "captureWaiting");
  const std::string word = json_fields::string(json_fields::required(json, "cause"), "cause");
  const auto cause = captureWaitingCauseFromString(word);
  if (!cause) {
    throw ValueCodingError(ValueCodingError::Code::dataCorrupted, "unknown capture waiting cause " + word);
  }
  waiting.cause = *cause;
  waiting.message = json_fields::string(json_fields::required(json, "message"), "message");
  waiting.sinceNs = json_fields::int64(json_fields::required(json, "sinceNs"), "sinceNs");
  waiting.nextAttemptNs.reset();
  if (const nlohmann::json* next = json_fields::optional(json, "nextAttemptNs")) {
    waiting.nextAttemptNs = json_fields::int64(*next, "nextAttemptNs");
  }
  waiting.dialogOpen = false;
  if (const nlohmann::json* open = json_fields::optional(json, "dialogOpen")) {
    waiting.dialogOpen = json_fields::boolean(*open, "dialogOpen");
  }
}

}  // namespace orlume
