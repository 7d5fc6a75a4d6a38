#include "OrlumeCore/Control/ControlChannel.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using Meeting = ControlChannel::MeetingCommand;
using MA = Meeting::Action;

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

template <class Command>
std::vector<std::string> commandNames(const ControlChannel::Pending<Command>& pending) {
  std::vector<std::string> names;
  for (const auto& entry : pending.commands) names.push_back(entry.url.filename().string());
  return names;
}

std::vector<std::string> fileNames(const std::vector<fs::path>& urls) {
  std::vector<std::string> names;
  for (const auto& url : urls) names.push_back(url.filename().string());
  return names;
}

class ControlChannelTest : public ::testing::Test {
 protected:
  TemporaryDirectory home;
  XdgDirectories directories{[this](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return (home.path() / "data").string();
    return std::nullopt;
  }};
  fs::path commands = home / "commands";
  ControlChannel::Clock clock(int64_t value) {
    return [value] { return value; };
  }
};

TEST_F(ControlChannelTest, LocationsHangOffTheDatabaseFolder) {
  const fs::path databaseFolder = home.path() / "data" / "cc.zunt.orlume";
  EXPECT_EQ(ControlChannel::directoryURL(directories), databaseFolder / "control");
  EXPECT_EQ(ControlChannel::pauseFlagURL(directories), databaseFolder / "control" / "paused");
  EXPECT_EQ(ControlChannel::drainFlagURL(directories), databaseFolder / "control" / "drain");
  EXPECT_EQ(ControlChannel::commandsDirectoryURL(directories), databaseFolder / "control" / "commands");
  EXPECT_TRUE(fs::is_directory(databaseFolder));               // the database folder is made on demand
  EXPECT_FALSE(fs::exists(databaseFolder / "control"));        // the control folder is not
}

TEST_F(ControlChannelTest, FlagsAreEmptyFilesThatSurviveUntilCleared) {
  EXPECT_FALSE(ControlChannel::isPaused(directories));
  ControlChannel::setPaused(true, directories);
  EXPECT_TRUE(ControlChannel::isPaused(directories));
  EXPECT_FALSE(ControlChannel::isDraining(directories));
  EXPECT_EQ(fs::file_size(ControlChannel::pauseFlagURL(directories)), 0u);

  ControlChannel::setDraining(true, directories);
  EXPECT_TRUE(ControlChannel::isDraining(directories));
  // Only the flags are in the control folder: no temporary file was left behind.
  EXPECT_EQ(namesIn(ControlChannel::directoryURL(directories)), (std::set<std::string>{"drain", "paused"}));

  ControlChannel::setPaused(false, directories);
  EXPECT_FALSE(ControlChannel::isPaused(directories));
  EXPECT_TRUE(ControlChannel::isDraining(directories));
  EXPECT_NO_THROW(ControlChannel::setPaused(false, directories));  // clearing an off flag does nothing
}

TEST_F(ControlChannelTest, SettingAFlagThatIsOnLeavesTheExistingFileUntouched) {
  const fs::path flag = ControlChannel::pauseFlagURL(directories);
  fs::create_directories(flag.parent_path());
  writeFile(flag, "someone else's content");
  const auto before = fs::last_write_time(flag);
  ControlChannel::setPaused(true, directories);
  EXPECT_EQ(fs::last_write_time(flag), before);
  EXPECT_EQ(readFile(flag), "someone else's content");

  // Anything at the path counts, a folder too.
  const fs::path drain = ControlChannel::drainFlagURL(directories);
  fs::create_directory(drain);
  EXPECT_TRUE(ControlChannel::isDraining(directories));
  ControlChannel::setDraining(false, directories);
  EXPECT_FALSE(fs::exists(drain));
}

TEST_F(ControlChannelTest, UnlocatableDatabaseFolderReadsAsOffButCannotBeSet) {
  const XdgDirectories nowhere([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  EXPECT_FALSE(ControlChannel::isPaused(nowhere));
  EXPECT_FALSE(ControlChannel::isDraining(nowhere));
  try {
    ControlChannel::setPaused(true, nowhere);
    FAIL() << "setting a flag without a database folder must fail";
  } catch (const ControlChannel::Error& error) {
    EXPECT_EQ(error.code(), ControlChannel::Error::Code::databaseFolderUnavailable);
  }
  EXPECT_THROW(ControlChannel::directoryURL(nowhere), ControlChannel::Error);
}

TEST_F(ControlChannelTest, PauseFlagThatCannotBeLookedUpReadsAsUnknown) {
  const fs::path control = ControlChannel::directoryURL(directories);
  const XdgDirectories nowhere([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  EXPECT_EQ(ControlChannel::readPauseFlag(nowhere), std::nullopt);
  EXPECT_EQ(ControlChannel::readPauseFlag(directories), false);  // no control folder yet
  ControlChannel::setPaused(true, directories);
  EXPECT_EQ(ControlChannel::readPauseFlag(directories), true);

  // A control folder that is a link to itself: the flag's presence cannot be told.
  fs::remove_all(control);
  fs::create_symlink(control.filename(), control);
  EXPECT_EQ(ControlChannel::readPauseFlag(directories), std::nullopt);
  EXPECT_FALSE(ControlChannel::isPaused(directories));  // the plain reading still says off
}

TEST_F(ControlChannelTest, SendCreatesTheFoldersAndWritesOneNamedCompactFile) {
  const fs::path defaultFolder = ControlChannel::commandsDirectoryURL(directories);
  ControlChannel::send(Meeting{MA::rename, 12, "Roadmap"}, defaultFolder, clock(1700000000123456789));
  ASSERT_TRUE(fs::is_directory(defaultFolder));

  const auto names = namesIn(defaultFolder);
  ASSERT_EQ(names.size(), 1u);
  const std::string name = *names.begin();
  EXPECT_TRUE(std::regex_match(name, std::regex("meeting-1700000000123456789-[0-9A-F]{8}\\.json"))) << name;
  EXPECT_EQ(readFile(defaultFolder / name), R"({"action":"rename","meetingId":12,"title":"Roadmap"})");
  EXPECT_EQ(fs::status(defaultFolder / name).permissions() & fs::perms::others_read, fs::perms::none);

  const auto pending = ControlChannel::pendingMeetingCommands(defaultFolder);
  ASSERT_EQ(pending.commands.size(), 1u);
  EXPECT_EQ(pending.commands[0].command, (Meeting{MA::rename, 12, "Roadmap"}));
  EXPECT_EQ(pending.commands[0].url, defaultFolder / name);
  EXPECT_TRUE(pending.malformed.empty());
}

TEST_F(ControlChannelTest, SendWritesEachKindUnderItsPrefixAndNegativeTimesKeepTheirSign) {
  ControlChannel::send(ControlChannel::SetupCommand{ControlChannel::SetupCommand::Action::retryPrefetch}, commands,
                       clock(-5));
  ControlChannel::send(ControlChannel::SpeakerCommand{ControlChannel::SpeakerCommand::Action::rename, 3, "Ada"},
                       commands, clock(0));
  ControlChannel::send(
      ControlChannel::ConsolidationCommand{ControlChannel::ConsolidationCommand::Action::reconsolidate, "2024-02-29"},
      commands, clock(42));
  const auto listed = namesIn(commands);
  std::vector<std::string> names(listed.begin(), listed.end());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex("consolidation-42-[0-9A-F]{8}\\.json"))) << names[0];
  EXPECT_TRUE(std::regex_match(names[1], std::regex("setup--5-[0-9A-F]{8}\\.json"))) << names[1];
  EXPECT_TRUE(std::regex_match(names[2], std::regex("speaker-0-[0-9A-F]{8}\\.json"))) << names[2];

  // Setup files never appear in another kind's listing.
  EXPECT_EQ(ControlChannel::pendingSetupCommands(commands).commands.size(), 1u);
  EXPECT_EQ(ControlChannel::pendingSpeakerCommands(commands).commands.size(), 1u);
  EXPECT_EQ(ControlChannel::pendingConsolidationCommands(commands).commands.size(), 1u);
  EXPECT_TRUE(ControlChannel::pendingMeetingCommands(commands).commands.empty());
}

TEST_F(ControlChannelTest, SendsInTheSameNanosecondGetDistinctNames) {
  for (int i = 0; i < 50; ++i) ControlChannel::send(Meeting{MA::confirm, i}, commands, clock(7));
  EXPECT_EQ(namesIn(commands).size(), 50u);
  EXPECT_EQ(ControlChannel::pendingMeetingCommands(commands).commands.size(), 50u);
}

TEST_F(ControlChannelTest, FailedSendsLeaveNoCommandFile) {
  // A file where the folder should be.
  writeFile(home / "blocked", "x");
  try {
    ControlChannel::send(Meeting{MA::confirm, 1}, home / "blocked" / "commands", clock(1));
    FAIL() << "send must fail";
  } catch (const ControlChannel::Error& error) {
    EXPECT_EQ(error.code(), ControlChannel::Error::Code::createFolderFailed);
  }

  // A title that JSON cannot carry fails at encoding; the folder stays empty.
  fs::create_directories(commands);
  try {
    ControlChannel::send(Meeting{MA::rename, 1, std::string("\xff")}, commands, clock(1));
    FAIL() << "send must fail";
  } catch (const ControlChannel::Error& error) {
    EXPECT_EQ(error.code(), ControlChannel::Error::Code::encodingFailed);
  }
  EXPECT_TRUE(namesIn(commands).empty());
}

TEST_F(ControlChannelTest, MissingOrUnlistableFoldersGiveEmptyListsAndCreateNothing) {
  const auto pending = ControlChannel::pendingMeetingCommands(commands);
  EXPECT_TRUE(pending.commands.empty());
  EXPECT_TRUE(pending.malformed.empty());
  EXPECT_FALSE(fs::exists(commands));

  writeFile(commands, "a file, not a folder");
  EXPECT_TRUE(ControlChannel::pendingSetupCommands(commands).commands.empty());
  EXPECT_TRUE(ControlChannel::pendingSetupCommands(commands).malformed.empty());

  fs::create_directories(home / "empty");
  EXPECT_TRUE(ControlChannel::pendingSpeakerCommands(home / "empty").commands.empty());
}

// Each row is one file in the commands folder and where the meeting listing must put it.
enum class Listed { command, malformed, skipped };

struct FileCase {
  std::string name;
  std::string body;
  Listed listed;
};

TEST_F(ControlChannelTest, ListingSortsFiltersAndDecodesCommandFiles) {
  const std::string valid = R"({"action":"confirm","meetingId":1})";
  const std::string severalMegabytes =
      R"({"action":"rename","meetingId":1,"title":")" + std::string(5 * 1024 * 1024, 'a') + "\"}";
  const std::string justUnderCap = [] {
    std::string head = R"({"action":"rename","meetingId":1,"title":")";
    return head + std::string(ControlChannel::maxCommandFileBytes - head.size() - 2, 'b') + "\"}";
  }();
  // Hostile nesting just under the size cap: parsed without recursion, so no stack overflow.
  const std::string deepUnknownKey = R"({"action":"dismiss","meetingId":1,"x":)" + std::string(400000, '[') +
                                     std::string(400000, ']') + "}";
  const std::vector<FileCase> cases = {
      {"meeting-1000-AAAAAAAA.json", valid, Listed::command},
      {"meeting-999-AAAAAAAA.json", valid, Listed::command},  // sorts after 1000: by name
      {"meeting-.json", valid, Listed::command},              // the middle is never parsed
      {"meeting-anything at all.json", valid, Listed::command},
      {"meeting-2-ABCDEF01.json", R"({"color":"red","meetingId":2,"action":"merge","otherId":3})", Listed::command},
      {"meeting-3-00000000.json", justUnderCap, Listed::command},
      {"meeting-4-wrongtype.json", R"({"action":"confirm","meetingId":"1"})", Listed::malformed},
      {"meeting-5-missing.json", R"({"action":"confirm"})", Listed::malformed},
      {"meeting-6-badaction.json", R"({"action":"CONFIRM","meetingId":1})", Listed::malformed},
      {"meeting-7-notjson.json", "meetingId=1 action=confirm", Listed::malformed},
      {"meeting-8-empty.json", "", Listed::malformed},
      {"meeting-9-huge.json", severalMegabytes, Listed::malformed},
      {"meeting-A-array.json", "[1,2,3]", Listed::malformed},
      {"meeting-C-deep.json", deepUnknownKey, Listed::command},
      {"meeting-D-unclosed.json", std::string(ControlChannel::maxCommandFileBytes, '{'), Listed::malformed},
      {"meeting-B-binary.json", std::string("\0\x01\x02{", 4), Listed::malformed},
      {"Meeting-1-AAAAAAAA.json", valid, Listed::skipped},
      {"meeting-1-AAAAAAAA.JSON", valid, Listed::skipped},
      {"meeting-1-AAAAAAAA.json.bak", valid, Listed::skipped},
      {"meeting-1-AAAAAAAA.json~", valid, Listed::skipped},
      {".meeting-1-AAAAAAAA.json", valid, Listed::skipped},
      {".meeting-1-AAAAAAAA.json.Xy12ab", valid, Listed::skipped},  // a send cut short
      {"meeting", valid, Listed::skipped},
      {"notes.txt", valid, Listed::skipped},
      {"setup-1-AAAAAAAA.json", R"({"action":"retryPrefetch"})", Listed::skipped},
  };
  fs::create_directories(commands);
  for (const auto& c : cases) writeFile(commands / c.name, c.body);

  const auto pending = ControlChannel::pendingMeetingCommands(commands);
  std::vector<std::string> expectedCommands, expectedMalformed;
  std::set<std::string> everyName;
  for (const auto& c : cases) {
    everyName.insert(c.name);
    if (c.listed == Listed::command) expectedCommands.push_back(c.name);
    if (c.listed == Listed::malformed) expectedMalformed.push_back(c.name);
  }
  std::sort(expectedCommands.begin(), expectedCommands.end());
  std::sort(expectedMalformed.begin(), expectedMalformed.end());
  EXPECT_EQ(commandNames(pending), expectedCommands);
  EXPECT_EQ(fileNames(pending.malformed), expectedMalformed);
  EXPECT_EQ(commandNames(pending).front(), "meeting-.json");
  EXPECT_LT(std::find(expectedCommands.begin(), expectedCommands.end(), "meeting-1000-AAAAAAAA.json"),
            std::find(expectedCommands.begin(), expectedCommands.end(), "meeting-999-AAAAAAAA.json"));
  EXPECT_EQ(pending.commands[1].command, (Meeting{MA::confirm, 1}));
  // The channel touches nothing: every file is still there.
  EXPECT_EQ(namesIn(commands), everyName);
}

TEST_F(ControlChannelTest, EntriesThatAreNotRegularFilesAreMalformedAndNeverBlock) {
  fs::create_directories(commands / "meeting-1-FOLDER00.json");
  ASSERT_EQ(::mkfifo((commands / "meeting-2-FIFO0000.json").c_str(), 0600), 0);
  fs::create_symlink(commands / "meeting-9-GONE.json", commands / "meeting-3-DANGLING.json");
  const auto pending = ControlChannel::pendingMeetingCommands(commands);
  EXPECT_TRUE(pending.commands.empty());
  EXPECT_EQ(fileNames(pending.malformed), (std::vector<std::string>{"meeting-1-FOLDER00.json",
                                                                    "meeting-2-FIFO0000.json",
                                                                    "meeting-3-DANGLING.json"}));
}

}  // namespace
}  // namespace orlume
