#include "orlumed/MeetingLoop.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "Support/MeetingRows.hpp"
#include "orlumed/LanguageModelLoopFixture.hpp"

namespace orlume::daemon {
namespace {

using std::chrono::nanoseconds;
using testing::ScriptedLanguageModel;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kNow = 1'741'950'000 * kSecond;
constexpr int64_t kT0 = kNow - 3600 * kSecond;  // a call an hour ago, long settled
const nanoseconds kCadence = std::chrono::seconds(45);

struct MeetingLoopTest : LanguageModelLoopFixture {
  testing::MeetingRows rows{db};

  LoopSpec make() { return makeMeetingLoop(wired(MeetingLoopServices{.now = [] { return kNow; }})); }
  int64_t count(const std::string& sql) { return rows.count(sql); }
};

TEST_F(MeetingLoopTest, ReadyLinesAndTheCleanUpOfEchoedTitles) {
  const int64_t echoed = rows.meeting({.start = kT0, .end = kT0 + 100 * kSecond, .state = "dismissed",
                                       .title = "3 to 8 words naming what this meeting was actually about",
                                       .summary = "s", .synthesizedAt = 1});
  withKey = false;
  ASSERT_TRUE(make().setUp({}));
  EXPECT_EQ(lines, std::vector<std::string>{"meeting loop ready (idle-detected; joint-silence ends; synthesis DISABLED "
                                            "\u2014 no Fireworks key in keyring cc.zunt.orlume/fireworks-api-key or "
                                            "$FIREWORKS_API_KEY)"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM meeting WHERE synthesized_at IS NOT NULL"), 1);

  withKey = true;
  lines.clear();
  ASSERT_TRUE(make().setUp({}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "meeting loop ready (idle-detected; joint-silence ends; synthesis via scripted-model)",
                       "meetings: cleared 1 instruction-echo title(s) for re-synthesis"}));
  EXPECT_EQ(rows.value<std::optional<std::string>>("SELECT synthesis_model FROM meeting WHERE id = ?", echoed),
            std::nullopt);
  EXPECT_EQ(rows.value<std::string>("SELECT state FROM meeting WHERE id = ?", echoed), "dismissed");
}

TEST_F(MeetingLoopTest, APassMarksEchoDetectsAndReviewsOnlyWhatIsNew) {
  rows.conversation(kT0, 5);
  // Heard on both channels a moment apart, an hour before the call.
  rows.line("system", kT0 - 3600 * kSecond, 2000, "The quarterly numbers look fine");
  rows.line("microphone", kT0 - 3599 * kSecond, 2000, "the quarterly numbers look fine");
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  model->script({"<title>Quarterly numbers</title><summary>Fine.</summary>"});
  lines.clear();
  EXPECT_EQ(spec.step({}), kCadence);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "echo: flagged 1 cross-channel echo line(s) (of 13 scanned)",
                       "meetings: 1 detected \u2192 1 new, 0 updated, 0 tombstoned",
                       "meetings: 1 queued for synthesis",
                       "DIAG125 raw answer (56 chars)",
                       "DIAG125 parsed: title=Quarterly numbers summaryChars=5",
                       "meeting synthesis: #1 titled \"Quarterly numbers\" (scripted-model)",
                       "meetings: synthesized 1 title/summary"}));
  lines.clear();
  EXPECT_EQ(spec.step({}), kCadence);
  EXPECT_TRUE(lines.empty()) << lines.front();
  EXPECT_EQ(model->calls.size(), 1u);
}

// The key is asked for at every pass: a key stored while the daemon runs is used at the next
// pass, and once it is removed no meeting is sent and none is queued.
TEST_F(MeetingLoopTest, AKeyStoredOrRemovedWhileRunningCountsFromTheNextPass) {
  withKey = false;
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  rows.conversation(kT0, 5);
  lines.clear();
  EXPECT_EQ(spec.step({}), kCadence);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job"), 0);

  withKey = true;
  model->script({"<title>Quarterly numbers</title><summary>Fine.</summary>"});
  EXPECT_EQ(spec.step({}), kCadence);
  EXPECT_EQ(model->calls.size(), 1u);

  withKey = false;
  rows.conversation(kT0 + 1800 * kSecond, 5);  // a second call, settled
  EXPECT_EQ(spec.step({}), kCadence);
  EXPECT_EQ(spec.step({}), kCadence);
  EXPECT_EQ(model->calls.size(), 1u) << "nothing sent after the key went";
  EXPECT_EQ(count("SELECT COUNT(*) FROM meeting"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job"), 1) << "the second call is not queued without a key";
  const std::vector<std::string> said = {"meetings: synthesis on \u2014 via scripted-model",
                                         "meetings: synthesis DISABLED \u2014 no Fireworks key in keyring "
                                         "cc.zunt.orlume/fireworks-api-key or $FIREWORKS_API_KEY"};
  for (const std::string& line : said) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  }
}

TEST_F(MeetingLoopTest, ATranscriptWrittenLongAfterItsCaptureIsStillCheckedForEcho) {
  withKey = false;
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  spec.step({});
  // A backlog: lines captured two hours before the last sweep arrive only now.
  rows.line("system", kNow - 7200 * kSecond, 2000, "The quarterly numbers look fine");
  rows.line("microphone", kNow - 7199 * kSecond, 2000, "the quarterly numbers look fine");
  lines.clear();
  spec.step({});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "echo: flagged 1 cross-channel echo line(s) (of 2 scanned)");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript WHERE echo_of IS NOT NULL AND source = 'microphone'"), 1);
}

TEST_F(MeetingLoopTest, FailedReviewsAreNotCountedAsWritten) {
  rows.conversation(kT0, 5);
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  model->script({"no tags at all"});
  lines.clear();
  spec.step({});
  EXPECT_EQ(lines.back(), "DIAG125 parsed: title=nil summaryChars=-1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM job WHERE last_error = 'emptyAnswer'"), 1);
}

TEST_F(MeetingLoopTest, AFailedDetectionIsTriedAgainOnTheNextPass) {
  rows.conversation(kT0, 5);
  withKey = false;
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  db->write([](DatabaseConnection& c) { c.execute("ALTER TABLE meeting RENAME TO meeting_away"); });
  lines.clear();
  spec.step({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("meetings: detection pass FAILED: ")) << lines[0];
  db->write([](DatabaseConnection& c) { c.execute("ALTER TABLE meeting_away RENAME TO meeting"); });
  lines.clear();
  spec.step({});
  EXPECT_EQ(lines, std::vector<std::string>{"meetings: 1 detected \u2192 1 new, 0 updated, 0 tombstoned"});
}

TEST_F(MeetingLoopTest, PassesWaitForAnIdleUserAndAWillingGovernor) {
  rows.conversation(kT0, 5);
  withKey = false;
  idle = 59;
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(spec.step({}), kCadence);
  EXPECT_EQ(count("SELECT COUNT(*) FROM meeting"), 0);

  reading.thermalState = ThermalState::critical;
  draining = true;  // opens the gate, but the governor postpones
  const LoopSpec busy = make();
  ASSERT_TRUE(busy.setUp({}));
  EXPECT_EQ(busy.step({}), kCadence);
  EXPECT_EQ(count("SELECT COUNT(*) FROM meeting"), 0);

  reading.thermalState = ThermalState::nominal;
  const LoopSpec willing = make();
  ASSERT_TRUE(willing.setUp({}));
  lines.clear();
  EXPECT_EQ(willing.step({}), kCadence);
  EXPECT_EQ(count("SELECT COUNT(*) FROM meeting"), 1);
  EXPECT_EQ(lines, std::vector<std::string>{"meetings: 1 detected \u2192 1 new, 0 updated, 0 tombstoned"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM job"), 0) << "no key: nothing queued";
}

}  // namespace
}  // namespace orlume::daemon
