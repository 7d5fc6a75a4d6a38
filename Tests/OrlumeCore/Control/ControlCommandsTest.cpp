#include "OrlumeCore/Control/ControlCommands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orlume::control {
namespace {

template <class Command>
std::optional<Command> tryDecode(std::string_view text) {
  try {
    return decodeCommand<Command>(text);
  } catch (const CommandDecodingError&) {
    return std::nullopt;
  }
}

template <class Command>
struct DecodeCase {
  const char* text;
  std::optional<Command> expected;  // nothing: the record must fail
};

template <class Command>
void expectDecodes(const std::vector<DecodeCase<Command>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tryDecode<Command>(c.text), c.expected);
  }
}

using Meeting = MeetingCommand;
using MA = MeetingCommand::Action;

TEST(ControlCommandsTest, MeetingCommandDecoding) {
  expectDecodes<Meeting>({
      {R"({"action":"confirm","meetingId":7})", Meeting{MA::confirm, 7}},
      {R"({"meetingId":7,"action":"dismiss"})", Meeting{MA::dismiss, 7}},
      {R"({"action":"rename","meetingId":7,"title":"Standup ☕"})", Meeting{MA::rename, 7, "Standup ☕"}},
      {R"({"action":"rename","meetingId":7})", Meeting{MA::rename, 7}},  // fields are not tied to actions
      {R"({"action":"rename","meetingId":7,"title":null})", Meeting{MA::rename, 7}},
      {R"({"action":"merge","meetingId":7,"otherId":-9})", Meeting{MA::merge, 7, std::nullopt, -9}},
      {R"({"action":"split","meetingId":7,"at":1700000000000000000})",
       Meeting{MA::split, 7, std::nullopt, std::nullopt, 1700000000000000000}},
      {R"({"action":"split","meetingId":9223372036854775807,"at":-9223372036854775808})",
       Meeting{MA::split, INT64_MAX, std::nullopt, std::nullopt, INT64_MIN}},
      {R"({"action":"confirm","meetingId":7,"color":"red","nested":{"a":[1,2]}})", Meeting{MA::confirm, 7}},
      {R"({"action":"confirm","meetingId":7,"meetingid":"x","Title":5})", Meeting{MA::confirm, 7}},
      // Duplicate keys: the last one wins.
      {R"({"action":"confirm","meetingId":1,"meetingId":2})", Meeting{MA::confirm, 2}},

      {R"({"action":"Confirm","meetingId":7})", std::nullopt},  // letter case differs
      {R"({"action":"approve","meetingId":7})", std::nullopt},  // not an action
      {R"({"meetingId":7})", std::nullopt},                     // action missing
      {R"({"action":null,"meetingId":7})", std::nullopt},
      {R"({"action":1,"meetingId":7})", std::nullopt},
      {R"({"action":"confirm"})", std::nullopt},                // meetingId missing
      {R"({"action":"confirm","meetingId":null})", std::nullopt},
      {R"({"action":"confirm","meetingId":"7"})", std::nullopt},
      {R"({"action":"confirm","meetingId":7.0})", std::nullopt},
      {R"({"action":"confirm","meetingId":7.5})", std::nullopt},
      {R"({"action":"confirm","meetingId":true})", std::nullopt},
      {R"({"action":"confirm","meetingId":9223372036854775808})", std::nullopt},  // past int64
      {R"({"action":"confirm","meetingId":1e3})", std::nullopt},
      {R"({"action":"rename","meetingId":7,"title":42})", std::nullopt},  // optional of wrong type
      {R"({"action":"merge","meetingId":7,"otherId":"8"})", std::nullopt},
      {R"({"action":"split","meetingId":7,"at":[1]})", std::nullopt},
      {R"(["confirm",7])", std::nullopt},
      {R"("confirm")", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"{", std::nullopt},
      {R"({"action":"confirm","meetingId":7} trailing)", std::nullopt},
      {R"({"action":"confirm","meetingId":7}/* comment */)", std::nullopt},
      {"{\"action\":\"rename\",\"meetingId\":7,\"title\":\"\xff\xfe\"}", std::nullopt},  // not UTF-8
  });
}

TEST(ControlCommandsTest, SpeakerSetupAndConsolidationDecoding) {
  using SA = SpeakerCommand::Action;
  expectDecodes<SpeakerCommand>({
      {R"({"action":"rename","speakerId":3,"name":"  Ada\n"})", SpeakerCommand{SA::rename, 3, "  Ada\n"}},
      {R"({"action":"rename","speakerId":3})", SpeakerCommand{SA::rename, 3}},
      {R"({"action":"rename","speakerId":3,"name":null})", SpeakerCommand{SA::rename, 3}},
      {R"({"action":"rename"})", std::nullopt},
      {R"({"action":"rename","speakerId":3,"name":["Ada"]})", std::nullopt},
      {R"({"action":"confirm","speakerId":3})", std::nullopt},
  });

  using SetA = SetupCommand::Action;
  expectDecodes<SetupCommand>({
      {R"({"action":"requestScreenRecording"})", SetupCommand{SetA::requestScreenRecording}},
      {R"({"action":"requestMicrophone","meetingId":"x","extra":{}})", SetupCommand{SetA::requestMicrophone}},
      {R"({"action":"requestAccessibility"})", SetupCommand{SetA::requestAccessibility}},
      {R"({"action":"retryPrefetch"})", SetupCommand{SetA::retryPrefetch}},
      {R"({"action":"retryprefetch"})", std::nullopt},
      {R"({})", std::nullopt},
  });

  using CA = ConsolidationCommand::Action;
  expectDecodes<ConsolidationCommand>({
      {R"({"action":"reconsolidate","dayKey":"2024-05-01"})", ConsolidationCommand{CA::reconsolidate, "2024-05-01"}},
      {R"({"action":"reconsolidate","dayKey":"yesterday"})", ConsolidationCommand{CA::reconsolidate, "yesterday"}},
      {R"({"action":"reconsolidate"})", std::nullopt},
      {R"({"action":"reconsolidate","dayKey":20240501})", std::nullopt},
      {R"({"action":"reconsolidate","dayKey":null})", std::nullopt},
  });
}

TEST(ControlCommandsTest, EncodingLeavesAbsentFieldsOutAndIsCompact) {
  EXPECT_EQ(encodeCommand(Meeting{MA::confirm, 7}), R"({"action":"confirm","meetingId":7})");
  EXPECT_EQ(encodeCommand(Meeting{MA::split, 1, "a\"b", -2, 3}),
            R"({"action":"split","meetingId":1,"title":"a\"b","otherId":-2,"at":3})");
  EXPECT_EQ(encodeCommand(SpeakerCommand{SpeakerCommand::Action::rename, 4}), R"({"action":"rename","speakerId":4})");
  EXPECT_EQ(encodeCommand(SetupCommand{SetupCommand::Action::retryPrefetch}), R"({"action":"retryPrefetch"})");
  EXPECT_EQ(encodeCommand(ConsolidationCommand{ConsolidationCommand::Action::reconsolidate, "2024-01-31"}),
            R"({"action":"reconsolidate","dayKey":"2024-01-31"})");
}

TEST(ControlCommandsTest, EveryActionRoundTripsThroughItsRawString) {
  for (const MA action : {MA::confirm, MA::dismiss, MA::rename, MA::merge, MA::split}) {
    const Meeting command{action, -1, "t", 2, 3};
    EXPECT_EQ(decodeCommand<Meeting>(encodeCommand(command)), command);
    EXPECT_EQ(meetingActionFromString(toString(action)), action);
  }
  using SetA = SetupCommand::Action;
  for (const SetA action :
       {SetA::requestScreenRecording, SetA::requestMicrophone, SetA::requestAccessibility, SetA::retryPrefetch}) {
    EXPECT_EQ(decodeCommand<SetupCommand>(encodeCommand(SetupCommand{action})), SetupCommand{action});
  }
  EXPECT_EQ(toString(MA::merge), "merge");
  EXPECT_EQ(toString(SetA::requestScreenRecording), "requestScreenRecording");
  EXPECT_EQ(speakerActionFromString("rename"), SpeakerCommand::Action::rename);
  EXPECT_EQ(consolidationActionFromString("Reconsolidate"), std::nullopt);
}

TEST(ControlCommandsTest, TextThatIsNotUtf8CannotBeEncoded) {
  EXPECT_THROW(encodeCommand(Meeting{MA::rename, 1, std::string("\xc3\x28")}), nlohmann::json::exception);
}

}  // namespace
}  // namespace orlume::control
