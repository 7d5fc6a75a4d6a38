// The four records that travel from the app (and the daemon's own command line) to the daemon
// as command files, with their JSON form. Plain values; safe to use from any thread.
// Decoding is strict: a document that is not an object, a missing, null or mistyped required
// key, an unknown action word or a mistyped optional key fails the whole record. Unknown keys
// are ignored, and decoding checks nothing beyond types (ids, titles and day keys are the
// applying loop's business).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace orlume::control {

// Why a document could not become a command record; what() names the key at fault.
class CommandDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MeetingCommand {
  // Raw strings are the case names.
  enum class Action { confirm, dismiss, rename, merge, split };

  MeetingCommand() = default;
  MeetingCommand(Action action, int64_t meetingId, std::optional<std::string> title = std::nullopt,
                 std::optional<int64_t> otherId = std::nullopt, std::optional<int64_t> at = std::nullopt)
      : action(action), meetingId(meetingId), title(std::move(title)), otherId(otherId), at(at) {}

  Action action = Action::confirm;
  int64_t meetingId = 0;
  std::optional<std::string> title;  // "rename": absent or empty clears the title
  std::optional<int64_t> otherId;    // "merge": the meeting folded into this one
  std::optional<int64_t> at;         // "split": wall-clock nanoseconds since 1970

  bool operator==(const MeetingCommand&) const = default;
};

struct SpeakerCommand {
  enum class Action { rename };

  SpeakerCommand() = default;
  SpeakerCommand(Action action, int64_t speakerId, std::optional<std::string> name = std::nullopt)
      : action(action), speakerId(speakerId), name(std::move(name)) {}

  Action action = Action::rename;
  int64_t speakerId = 0;
  std::optional<std::string> name;  // trimmed by the daemon; absent or blank clears the name

  bool operator==(const SpeakerCommand&) const = default;
};

struct SetupCommand {
  enum class Action { requestScreenRecording, requestMicrophone, requestAccessibility, retryPrefetch };

  SetupCommand() = default;
  explicit SetupCommand(Action action) : action(action) {}

  Action action = Action::requestScreenRecording;

  bool operator==(const SetupCommand&) const = default;
};

struct ConsolidationCommand {
  enum class Action { reconsolidate };

  ConsolidationCommand() = default;
  ConsolidationCommand(Action action, std::string dayKey) : action(action), dayKey(std::move(dayKey)) {}

  Action action = Action::reconsolidate;
  std::string dayKey;  // "YYYY-MM-DD", unchecked here

  bool operator==(const ConsolidationCommand&) const = default;
};

std::string_view toString(MeetingCommand::Action action);
std::string_view toString(SpeakerCommand::Action action);
std::string_view toString(SetupCommand::Action action);
std::string_view toString(ConsolidationCommand::Action action);

// Exact, case-sensitive; nothing for any other text.
std::optional<MeetingCommand::Action> meetingActionFromString(std::string_view word);
std::optional<SpeakerCommand::Action> speakerActionFromString(std::string_view word);
std::optional<SetupCommand::Action> setupActionFromString(std::string_view word);
std::optional<ConsolidationCommand::Action> consolidationActionFromString(std::string_view word);

// Encoding writes "action" first, then the other fields in declaration order; an absent
// optional field leaves its key out (never null). The key order of the text carries no meaning.
void to_json(nlohmann::ordered_json& json, const MeetingCommand& command);
void to_json(nlohmann::ordered_json& json, const SpeakerCommand& command);
void to_json(nlohmann::ordered_json& json, const SetupCommand& command);
void to_json(nlohmann::ordered_json& json, const ConsolidationCommand& command);

// Throw CommandDecodingError by the rules above.
void from_json(const nlohmann::json& json, MeetingCommand& command);
void from_json(const nlohmann::json& json, SpeakerCommand& command);
void from_json(const nlohmann::json& json, SetupCommand& command);
void from_json(const nlohmann::json& json, ConsolidationCommand& command);

// The compact UTF-8 text of a command file: no insignificant white space, no trailing line feed.
// Throws nlohmann::json::exception for a text field that is not valid UTF-8.
template <class Command>
std::string encodeCommand(const Command& command) {
  nlohmann::ordered_json json;
  to_json(json, command);
  return json.dump();
}

// Parses and decodes one command file's bytes. Throws CommandDecodingError for text that is not
// JSON as well as for a document that breaks the rules above.
template <class Command>
Command decodeCommand(std::string_view text) {
  nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) throw CommandDecodingError("the file is not a JSON document");
  Command command;
  from_json(json, command);
  return command;
}

}  // namespace orlume::control
