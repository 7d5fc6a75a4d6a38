#include "orlumed/MeetingCommandLoop.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/MeetingRows.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kNow = 1'741'950'000 * kSecond;

struct MeetingCommandLoopTest : ::testing::Test {
  testing::TemporaryDirectory folder;
  std::shared_ptr<DatabasePool> db = OrlumeStore::openWriter(folder / "orlume.sqlite", std::nullopt);
  testing::MeetingRows rows{db};
  fs::path commands = folder / "commands";
  std::vector<std::string> lines;

  LoopSpec make() {
    return makeMeetingCommandLoop({.pool = db,
                                   .commandsFolder = commands,
                                   .now = [] { return kNow; },
                                   .log = [this](std::string_view line) { lines.emplace_back(line); }});
  }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(commands);
    std::ofstream(commands / name) << text;
  }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(commands)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(MeetingCommandLoopTest, AppliesMeetingThenSpeakerFilesInSendingOrder) {
  const int64_t meeting = rows.meeting({.start = kNow - 600 * kSecond, .end = kNow - 300 * kSecond});
  const int64_t ana = rows.speaker("A.");
  const int64_t bea = rows.speaker("Bea");
  // Speaker files sort before meeting files here; meeting files still go first.
  write("speaker-1-AAAAAAAA.json", R"({"action":"rename","speakerId":)" + std::to_string(ana) + R"(,"name":"  Ana\n"})");
  write("speaker-2-BBBBBBBB.json", R"({"action":"rename","speakerId":)" + std::to_string(bea) + R"(,"name":"   "})");
  write("speaker-3-CCCCCCCC.json", R"({"action":"rename","speakerId":999})");
  write("speaker-4-DDDDDDDD.json", R"({"action":"forget","speakerId":1})");
  write("meeting-2-BBBBBBBB.json", R"({"action":"rename","meetingId":)" + std::to_string(meeting) + R"(,"title":"Budget"})");
  write("meeting-1-AAAAAAAA.json", R"({"action":"confirm","meetingId":)" + std::to_string(meeting) + "}");
  write("meeting-3-CCCCCCCC.json", R"({"action":"merge","meetingId":)" + std::to_string(meeting) + "}");
  write("meeting-4-DDDDDDDD.json", "{not json");
  write("other.txt", "left alone");

  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(spec.step({}), std::nullopt);
  const std::string m = "#" + std::to_string(meeting);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "meeting command loop ready (control channel, 5s cadence)",
                       "meetings: malformed control command meeting-4-DDDDDDDD.json \u2014 removed, NOT applied",
                       "meetings: applied confirm to " + m,
                       "meetings: applied rename to " + m,
                       "meetings: applied merge to " + m + " (not applicable \u2014 no-op)",
                       "speakers: malformed control command speaker-4-DDDDDDDD.json \u2014 removed, NOT applied",
                       "speakers: renamed #" + std::to_string(ana) + " \u2192 Ana",
                       "speakers: renamed #" + std::to_string(bea) + " \u2192 (cleared)",
                       "speakers: renamed #999 \u2192 (cleared)"}));
  EXPECT_EQ(files(), std::vector<std::string>{"other.txt"});
  EXPECT_EQ(rows.value<std::string>("SELECT state FROM meeting WHERE id = ?", meeting), "confirmed");
  EXPECT_EQ(rows.value<std::string>("SELECT user_title FROM meeting WHERE id = ?", meeting), "Budget");
  EXPECT_EQ(rows.value<std::string>("SELECT name FROM speaker WHERE id = ?", ana), "Ana");
  EXPECT_EQ(rows.value<std::optional<std::string>>("SELECT name FROM speaker WHERE id = ?", bea), std::nullopt);
  EXPECT_EQ(rows.value<int64_t>("SELECT updated_wallclock FROM speaker WHERE id = ?", bea), kNow);
}

TEST_F(MeetingCommandLoopTest, ACommandThatFailsStaysForTheNextPass) {
  write("meeting-1-AAAAAAAA.json", R"({"action":"dismiss","meetingId":4})");
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  db->write([](DatabaseConnection& c) { c.execute("ALTER TABLE meeting RENAME TO meeting_away"); });
  lines.clear();
  spec.step({});
  spec.step({});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("meetings: applying dismiss to #4 FAILED: ")) << lines[0];
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_EQ(files(), std::vector<std::string>{"meeting-1-AAAAAAAA.json"});

  db->write([](DatabaseConnection& c) { c.execute("ALTER TABLE meeting_away RENAME TO meeting"); });
  lines.clear();
  spec.step({});
  EXPECT_EQ(lines, std::vector<std::string>{"meetings: applied dismiss to #4 (not applicable \u2014 no-op)"});
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace orlume::daemon
