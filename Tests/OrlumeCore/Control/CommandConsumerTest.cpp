#include "OrlumeCore/Control/CommandConsumer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>

#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using Meeting = ControlChannel::MeetingCommand;
using MA = Meeting::Action;
using SetupCmd = ControlChannel::SetupCommand;

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class CommandConsumerTest : public ::testing::Test {
 protected:
  TemporaryDirectory home;
  fs::path commands = home / "commands";
  std::vector<std::string> logLines;
  CommandConsumer consumer{[this](std::string_view line) { logLines.emplace_back(line); }, commands};

  void sendAt(int64_t time, const auto& command) {
    ControlChannel::send(command, commands, [time] { return time; });
  }
};

TEST_F(CommandConsumerTest, AppliesInSendingOrderRemovesHandledAndMalformedFiles) {
  sendAt(1000000000000000002, Meeting{MA::merge, 1, std::nullopt, 2});
  sendAt(1000000000000000001, Meeting{MA::confirm, 1});
  fs::create_directories(commands);
  writeFile(commands / "meeting-1000000000000000003-BAD00000.json", R"({"action":"merge"})");
  writeFile(commands / "notes.txt", "left alone");
  sendAt(5, SetupCmd{SetupCmd::Action::requestMicrophone});  // another kind, untouched by this pass

  std::vector<Meeting> applied;
  const auto pass = consumer.consumeMeetingCommands([&](const Meeting& command) { applied.push_back(command); });

  EXPECT_EQ(pass, (CommandConsumer::Pass{2, 0, 1}));
  EXPECT_EQ(applied, (std::vector<Meeting>{{MA::confirm, 1}, {MA::merge, 1, std::nullopt, 2}}));
  const auto left = namesIn(commands);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left.count("notes.txt"), 1u);
  EXPECT_EQ(std::next(left.begin())->rfind("setup-5-", 0), 0u);
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_EQ(logLines[0], "control: removed malformed meeting command meeting-1000000000000000003-BAD00000.json");
}

TEST_F(CommandConsumerTest, FailedMeetingAndSpeakerCommandsStayForTheNextPass) {
  sendAt(1, Meeting{MA::rename, 1, "first"});
  sendAt(2, Meeting{MA::rename, 2, "second"});
  sendAt(3, ControlChannel::SpeakerCommand{ControlChannel::SpeakerCommand::Action::rename, 9, "Ada"});

  int attempts = 0;
  const auto failFirst = [&](const Meeting& command) {
    ++attempts;
    if (command.meetingId == 1) throw std::runtime_error("database is locked");
  };
  EXPECT_EQ(consumer.consumeMeetingCommands(failFirst), (CommandConsumer::Pass{1, 1, 0}));
  EXPECT_EQ(ControlChannel::pendingMeetingCommands(commands).commands.size(), 1u);
  EXPECT_EQ(consumer.consumeMeetingCommands(failFirst), (CommandConsumer::Pass{0, 1, 0}));  // tried again
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(consumer.consumeMeetingCommands([](const Meeting&) {}), (CommandConsumer::Pass{1, 0, 0}));
  EXPECT_TRUE(ControlChannel::pendingMeetingCommands(commands).commands.empty());
  EXPECT_NE(logLines.at(0).find("failed (database is locked); kept for the next pass"), std::string::npos);

  const auto failSpeaker = [](const ControlChannel::SpeakerCommand&) { throw 42; };
  EXPECT_EQ(consumer.consumeSpeakerCommands(failSpeaker), (CommandConsumer::Pass{0, 1, 0}));
  EXPECT_EQ(ControlChannel::pendingSpeakerCommands(commands).commands.size(), 1u);
}

TEST_F(CommandConsumerTest, SetupAndConsolidationCommandsAreRemovedWhateverTheOutcome) {
  sendAt(1, SetupCmd{SetupCmd::Action::requestScreenRecording});
  sendAt(2, SetupCmd{SetupCmd::Action::retryPrefetch});
  sendAt(3, ControlChannel::ConsolidationCommand{ControlChannel::ConsolidationCommand::Action::reconsolidate,
                                                 "not a day"});
  std::vector<SetupCmd::Action> seen;
  const auto pass = consumer.consumeSetupCommands([&](const SetupCmd& command) {
    seen.push_back(command.action);
    if (command.action == SetupCmd::Action::requestScreenRecording) throw std::runtime_error("no display");
  });
  EXPECT_EQ(pass, (CommandConsumer::Pass{1, 1, 0}));
  EXPECT_EQ(seen, (std::vector<SetupCmd::Action>{SetupCmd::Action::requestScreenRecording, SetupCmd::Action::retryPrefetch}));
  EXPECT_EQ(consumer.consumeConsolidationCommands(
                [](const ControlChannel::ConsolidationCommand&) { throw std::runtime_error("bad day key"); }),
            (CommandConsumer::Pass{0, 1, 0}));
  EXPECT_TRUE(namesIn(commands).empty());
}

// Random bytes, and random mutations of valid commands, as command files of every kind: nothing
// crashes, every file ends up either applied with exactly its decoded content or removed unapplied,
// and nothing that does not decode is ever applied.
TEST_F(CommandConsumerTest, FuzzedCommandFilesNeverCrashAndMalformedOnesAreNeverApplied) {
  std::mt19937_64 random(20240611);
  // Valid bodies per kind, in the order of `prefixes`.
  const std::vector<std::vector<std::string>> seeds = {
      {R"({"action":"confirm","meetingId":1})", R"({"action":"split","meetingId":2,"title":"x","otherId":3,"at":4})"},
      {R"({"action":"rename","speakerId":5,"name":"Ada"})", R"({"action":"rename","speakerId":6})"},
      {R"({"action":"retryPrefetch"})", R"({"action":"requestMicrophone","x":[1]})"},
      {R"({"action":"reconsolidate","dayKey":"2024-01-02"})"},
  };
  const std::vector<std::string> prefixes = {"meeting-", "speaker-", "setup-", "consolidation-"};
  const auto randomBytes = [&](size_t count) {
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
    return bytes;
  };
  const auto mutate = [&](std::string text) {
    const int edits = 1 + static_cast<int>(random() % 4);
    static const std::string alphabet = "{}[]\":,0123456789-.eEtrufalsn \\\x00\xff\xc3";
    for (int i = 0; i < edits && !text.empty(); ++i) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + random() % 3); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    return text;
  };

  constexpr int kRounds = 40;
  constexpr int kFilesPerRound = 75;  // 3,000 files in all
  int64_t appliedTotal = 0;
  int64_t malformedTotal = 0;
  for (int round = 0; round < kRounds; ++round) {
    fs::create_directories(commands);
    std::map<std::string, std::string> bodies;
    for (int i = 0; i < kFilesPerRound; ++i) {
      const size_t kind = random() % prefixes.size();
      const auto& kindSeeds = seeds[kind];
      std::string body;
      switch (random() % 3) {
        case 0: body = randomBytes(random() % 200); break;
        case 1: body = mutate(kindSeeds[random() % kindSeeds.size()]); break;
        default: body = kindSeeds[random() % kindSeeds.size()]; break;
      }
      const std::string name = prefixes[kind] + std::to_string(round) + "-" + std::to_string(i) + ".json";
      writeFile(commands / name, body);
      bodies[name] = body;
    }

    // Every application must match an independent decode of the same bytes.
    const auto check = [&](const auto& command) {
      using Command = std::decay_t<decltype(command)>;
      bool matched = false;
      for (const auto& [name, body] : bodies) {
        try {
          if (control::decodeCommand<Command>(body) == command) matched = true;
        } catch (const control::CommandDecodingError&) {
        }
      }
      EXPECT_TRUE(matched) << "applied a command that no file decodes to";
    };
    CommandConsumer::Pass total;
    const auto add = [&](const CommandConsumer::Pass& pass) {
      total.applied += pass.applied;
      total.failed += pass.failed;
      total.malformed += pass.malformed;
    };
    add(consumer.consumeMeetingCommands([&](const Meeting& c) { check(c); }));
    add(consumer.consumeSpeakerCommands([&](const ControlChannel::SpeakerCommand& c) { check(c); }));
    add(consumer.consumeSetupCommands([&](const SetupCmd& c) { check(c); }));
    add(consumer.consumeConsolidationCommands([&](const ControlChannel::ConsolidationCommand& c) { check(c); }));

    // Count what should have happened from the bodies alone.
    int64_t expectValid = 0;
    for (const auto& [name, body] : bodies) {
      const auto decodes = [&body](auto tag) {
        try {
          control::decodeCommand<decltype(tag)>(body);
          return true;
        } catch (const control::CommandDecodingError&) {
          return false;
        }
      };
      const bool valid = name.rfind("meeting-", 0) == 0         ? decodes(Meeting{})
                         : name.rfind("speaker-", 0) == 0       ? decodes(ControlChannel::SpeakerCommand{})
                         : name.rfind("setup-", 0) == 0         ? decodes(SetupCmd{})
                                                                : decodes(ControlChannel::ConsolidationCommand{});
      expectValid += valid ? 1 : 0;
    }
    EXPECT_EQ(total.applied, expectValid);
    EXPECT_EQ(total.failed, 0);
    EXPECT_EQ(total.applied + total.malformed, kFilesPerRound);
    EXPECT_TRUE(namesIn(commands).empty()) << "every file is either applied or removed";
    appliedTotal += total.applied;
    malformedTotal += total.malformed;
  }
  // The mix exercises both paths in earnest.
  EXPECT_GT(appliedTotal, kRounds * kFilesPerRound / 5);
  EXPECT_GT(malformedTotal, kRounds * kFilesPerRound / 3);
}

}  // namespace
}  // namespace orlume
