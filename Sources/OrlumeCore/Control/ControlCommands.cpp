#include "OrlumeCore/Control/ControlCommands.hpp"

#include <array>
#include <limits>
#include <utility>

namespace orlume::control {

namespace {

using Json = nlohmann::json;

template <class Action, size_t N>
std::optional<Action> actionFromTable(const std::array<std::pair<Action, std::string_view>, N>& table,
                                      std::string_view word) {
  for (const auto& [action, text] : table) {
    if (text == word) return action;
  }
  return std::nullopt;
}

template <class Action, size_t N>
std::string_view textFromTable(const std::array<std::pair<Action, std::string_view>, N>& table, Action action) {
  for (const auto& [candidate, text] : table) {
    if (candidate == action) return text;
  }
  return "unknown";
}

constexpr std::array<std::pair<MeetingCommand::Action, std::string_view>, 5> kMeetingActions{{
    {MeetingCommand::Action::confirm, "confirm"},
    {MeetingCommand::Action::dismiss, "dismiss"},
    {MeetingCommand::Action::rename, "rename"},
    {MeetingCommand::Action::merge, "merge"},
    {MeetingCommand::Action::split, "split"},
}};
constexpr std::array<std::pair<SpeakerCommand::Action, std::string_view>, 1> kSpeakerActions{{
    {SpeakerCommand::Action::rename, "rename"},
}};
constexpr std::array<std::pair<SetupCommand::Action, std::string_view>, 4> kSetupActions{{
    {SetupCommand::Action::requestScreenRecording, "requestScreenRecording"},
    {SetupCommand::Action::requestMicrophone, "requestMicrophone"},
    {SetupCommand::Action::requestAccessibility, "requestAccessibility"},
    {SetupCommand::Action::retryPrefetch, "retryPrefetch"},
}};
constexpr std::array<std::pair<ConsolidationCommand::Action, std::string_view>, 1> kConsolidationActions{{
    {ConsolidationCommand::Action::reconsolidate, "reconsolidate"},
}};

const Json& requireObject(const Json& json) {
  if (!json.is_object()) throw CommandDecodingError("the command is not a JSON object");
  return json;
}

// The value under `key`, or nothing when the key is missing or null.
const Json* lookup(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Only JSON integers that fit a signed 64-bit value count: 1.0, "1", true and 2^63 do not.
int64_t integerValue(const Json& value, const char* key) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<uint64_t>();
    if (unsignedValue <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(unsignedValue);
    }
  }
  throw CommandDecodingError(std::string("\"") + key + "\" is not a 64-bit integer");
}

std::string stringValue(const Json& value, const char* key) {
  if (!value.is_string()) throw CommandDecodingError(std::string("\"") + key + "\" is not a string");
  return value.get<std::string>();
}

int64_t requiredInteger(const Json& object, const char* key) {
  const Json* value = lookup(object, key);
  if (value == nullptr) throw CommandDecodingError(std::string("\"") + key + "\" is missing");
  return integerValue(*value, key);
}

std::string requiredString(const Json& object, const char* key) {
  const Json* value = lookup(object, key);
  if (value == nullptr) throw CommandDecodingError(std::string("\"") + key + "\" is missing");
  return stringValue(*value, key);
}

std::optional<int64_t> optionalInteger(const Json& object, const char* key) {
  const Json* value = lookup(object, key);
  if (value == nullptr) return std::nullopt;
  return integerValue(*value, key);
}

std::optional<std::string> optionalString(const Json& object, const char* key) {
  const Json* value = lookup(object, key);
  if (value == nullptr) return std::nullopt;
  return stringValue(*value, key);
}

template <class Action>
Action requiredAction(const Json& object, std::optional<Action> (*fromString)(std::string_view)) {
  const std::string word = requiredString(object, "action");
  const auto action = fromString(word);
  if (!action) throw CommandDecodingError("\"action\" is not one of this command's actions");
  return *action;
}

}  // namespace

std::string_view toString(MeetingCommand::Action action) { return textFromTable(kMeetingActions, action); }
std::string_view toString(SpeakerCommand::Action action) { return textFromTable(kSpeakerActions, action); }
std::string_view toString(SetupCommand::Action action) { return textFromTable(kSetupActions, action); }
std::string_view toString(ConsolidationCommand::Action action) {
  return textFromTable(kConsolidationActions, action);
}

std::optional<MeetingCommand::Action> meetingActionFromString(std::string_view word) {
  return actionFromTable(kMeetingActions, word);
}
std::optional<SpeakerCommand::Action> speakerActionFromString(std::string_view word) {
  return actionFromTable(kSpeakerActions, word);
}
std::optional<SetupCommand::Action> setupActionFromString(std::string_view word) {
  return actionFromTable(kSetupActions, word);
}
std::optional<ConsolidationCommand::Action> consolidationActionFromString(std::string_view word) {
  return actionFromTable(kConsolidationActions, word);
}

void to_json(nlohmann::ordered_json& json, const MeetingCommand& command) {
  json = nlohmann::ordered_json::object();
  json["action"] = toString(command.action);
  json["meetingId"] = command.meetingId;
  if (command.title) json["title"] = *command.title;
  if (command.otherId) json["otherId"] = *command.otherId;
  if (command.at) json["at"] = *command.at;
}

void to_json(nlohmann::ordered_json& json, const SpeakerCommand& command) {
  json = nlohmann::ordered_json::object();
  json["action"] = toString(command.action);
  json["speakerId"] = command.speakerId;
  if (command.name) json["name"] = *command.name;
}

void to_json(nlohmann::ordered_json& json, const SetupCommand& command) {
  json = nlohmann::ordered_json::object();
  json["action"] = toString(command.action);
}

void to_json(nlohmann::ordered_json& json, const ConsolidationCommand& command) {
  json = nlohmann::ordered_json::object();
  json["action"] = toString(command.action);
  json["dayKey"] = command.dayKey;
}

void from_json(const nlohmann::json& json, MeetingCommand& command) {
  const Json& object = requireObject(json);
  MeetingCommand decoded;
  decoded.action = requiredAction(object, &meetingActionFromString);
  decoded.meetingId = requiredInteger(object, "meetingId");
  decoded.title = optionalString(object, "title");
  decoded.otherId = optionalInteger(object, "otherId");
  decoded.at = optionalInteger(object, "at");
  command = std::move(decoded);
}

void from_json(const nlohmann::json& json, SpeakerCommand& command) {
  const Json& object = requireObject(json);
  SpeakerCommand decoded;
  decoded.action = requiredAction(object, &speakerActionFromString);
  decoded.speakerId = requiredInteger(object, "speakerId");
  decoded.name = optionalString(object, "name");
  command = std::move(decoded);
}

void from_json(const nlohmann::json& json, SetupCommand& command) {
  const Json& object = requireObject(json);
  command = SetupCommand{requiredAction(object, &setupActionFromString)};
}

void from_json(const nlohmann::json& json, ConsolidationCommand& command) {
  const Json& object = requireObject(json);
  ConsolidationCommand decoded;
  decoded.action = requiredAction(object, &consolidationActionFromString);
  decoded.dayKey = requiredString(object, "dayKey");
  command = std::move(decoded);
}

}  // namespace orlume::control
