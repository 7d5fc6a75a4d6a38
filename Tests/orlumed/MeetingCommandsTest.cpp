// "meetings-refresh", "meeting-resynth" and "meetings" run in-process without a model key: their
// exact lines, their argument rules and the store they open.
#include "orlumed/MeetingCommands.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/MeetingRows.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kT0 = 1'772'546'700 * kSecond;  // Tue 3 Mar 2026 14:05 UTC

class MeetingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    locale_ = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    zone_.reset(icu::TimeZone::createDefault());
    icu::TimeZone::setDefault(*icu::TimeZone::getGMT());
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(locale_, status);
    icu::TimeZone::setDefault(*zone_);
  }

  // The default database of the harness, with meeting rows.
  testing::MeetingRows& store() {
    if (!rows_) {
      fs::create_directories(harness.defaultDatabase().parent_path());
      db_ = OrlumeStore::openWriter(harness.defaultDatabase(), std::nullopt);
      rows_.emplace(db_);
    }
    return *rows_;
  }

  CommandHarness harness;

 private:
  icu::Locale locale_;
  std::unique_ptr<icu::TimeZone> zone_;
  std::shared_ptr<DatabasePool> db_;
  std::optional<testing::MeetingRows> rows_;
};

TEST_F(MeetingCommandsTest, MeetingsListsEachMeetingOnOneLine) {
  auto& rows = store();
  rows.meeting({.start = kT0, .end = kT0 + 42 * 60 * kSecond, .state = "confirmed", .userTitle = "Budget review",
                .app = "zoom", .speakers = 2});
  rows.meeting({.start = kT0 + 3600 * kSecond, .end = kT0 + 3630 * kSecond,
                .detectReason = "concurrent_voice+conferencing_app"});
  rows.meeting({.start = kT0 + 7200 * kSecond, .end = kT0 + 7800 * kSecond, .userTitle = "Meeting"});
  rows.meeting({.start = kT0 - 3600 * kSecond, .end = kT0, .state = "dismissed", .title = "Not a call"});

  const auto result = harness.run({"meetings"});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_EQ(result.out,
            "  ? #3  Tue 3 Mar 16:05  10m  conf=0.65  mic=20s sys=48s turns=10  concurrent_voice\n"
            "  ? #2  Tue 3 Mar 15:05  0m  conf=0.65  mic=20s sys=48s turns=10  concurrent_voice+conferencing_app\n"
            "  \u2713 #1  Tue 3 Mar 14:05  42m  conf=0.65  mic=20s sys=48s turns=10 speakers=2  [zoom]  Budget review\n");
  const auto all = harness.run({"meetings", "--all"});
  EXPECT_NE(all.out.find("  \u2717 #4  Tue 3 Mar 13:05  60m  conf=0.65  mic=20s sys=48s turns=10  Not a call\n"),
            std::string::npos)
      << all.out;
}

TEST_F(MeetingCommandsTest, MeetingsArguments) {
  const auto empty = harness.run({"meetings"});
  EXPECT_EQ(empty.out, "no meetings detected \u2014 try --detect to run a pass now\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;
  };
  const std::vector<Case> cases = {
      {{"meetings", "--detect"}, "detect: 0 span(s) \u2192 0 inserted, 0 updated, 0 tombstoned (horizon 30d)"},
      {{"meetings", "--horizon-days", "7", "--detect"}, "detect: 0 span(s) \u2192 0 inserted, 0 updated, 0 tombstoned (horizon 7d)"},
      {{"meetings", "--horizon-days", "x", "--detect"}, "detect: 0 span(s) \u2192 0 inserted, 0 updated, 0 tombstoned (horizon 30d)"},
      {{"meetings", "--detect", "--horizon-days"}, "detect: 0 span(s) \u2192 0 inserted, 0 updated, 0 tombstoned (horizon 30d)"},
      {{"meetings", "--horizon-days", "+2", "--detect"}, "detect: 0 span(s) \u2192 0 inserted, 0 updated, 0 tombstoned (horizon 2d)"},
  };
  for (const Case& c : cases) {
    const auto result = harness.run(c.arguments);
    EXPECT_EQ(result.out, c.firstLine + "\nno meetings detected\n") << c.arguments.at(1);
  }
  EXPECT_FALSE(fs::exists("x"));

  const fs::path a = harness.home() / "a.sqlite";
  const fs::path b = harness.home() / "b.sqlite";
  EXPECT_EQ(harness.run({"meetings", a.string(), b.string()}).status, exitSuccess);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));

  const auto tooFar = harness.run({"meetings", "--horizon-days", "9999999999", "--detect"});
  EXPECT_EQ(tooFar.status, exitFailure);
  EXPECT_EQ(tooFar.err, "orlumed meetings: a horizon of 9999999999 days is too long\n");
}

TEST_F(MeetingCommandsTest, ResynthUsageAndRefusals) {
  const std::string usage = "usage: orlumed meeting-resynth \"<title substring>\" [--list] [dbpath]\n";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"meeting-resynth"}, {"meeting-resynth", "--show"}}) {
    const auto result = harness.run(arguments);
    EXPECT_EQ(result.status, exitUsage);
    EXPECT_EQ(result.err, usage);
    EXPECT_EQ(result.out, "");
  }
  for (const std::string pattern : {"", "%", "_%_"}) {
    const auto result = harness.run({"meeting-resynth", pattern});
    EXPECT_EQ(result.status, exitUsage) << pattern;
    EXPECT_EQ(result.err, "meeting-resynth: \"" + pattern + "\" would match every meeting \u2014 give some words of the "
                          "title\n" + usage);
  }
  EXPECT_FALSE(fs::exists(harness.defaultDatabase())) << "refused before opening anything";
}

TEST_F(MeetingCommandsTest, ResynthListsShowsAndNeedsAKey) {
  auto& rows = store();
  rows.meeting({.start = kT0, .end = kT0 + 600 * kSecond, .title = "Budget 100 review", .summary = "## Overview\nx",
                .synthesizedAt = 5});
  rows.meeting({.start = kT0 + 3600 * kSecond, .end = kT0 + 4000 * kSecond, .userTitle = "budget sync",
                .tzOffset = -5 * 3600});
  rows.meeting({.start = kT0 + 7200 * kSecond, .end = kT0 + 7300 * kSecond});
  rows.meeting({.start = kT0 + 9000 * kSecond, .end = kT0 + 9100 * kSecond, .state = "dismissed", .title = "Budget"});

  const std::string list =
      "recent meetings (id \u00B7 when \u00B7 user_title / title):\n"
      "  #3 \u00B7 Tue 3 Mar, 5:05 PM \u00B7 \u2014\n"
      "  #2 \u00B7 Tue 3 Mar, 10:05 AM \u00B7 budget sync\n"
      "  #1 \u00B7 Tue 3 Mar, 3:05 PM \u00B7 Budget 100 review\n";
  EXPECT_EQ(harness.run({"meeting-resynth", "--list"}).out, list);
  EXPECT_EQ(harness.run({"meeting-resynth", "budget", "--list"}).out, list);

  EXPECT_EQ(harness.run({"meeting-resynth", "BUDGET", "--show", "--list"}).out,
            "\u2500\u2500\u2500\u2500 #2  name: budget sync  (AI title: \u2014) \u2500\u2500\u2500\u2500\n(no summary)\n\n"
            "\u2500\u2500\u2500\u2500 #1  name: Budget 100 review  (AI title: Budget 100 review) "
            "\u2500\u2500\u2500\u2500\n## Overview\nx\n\n");

  const auto noKey = harness.run({"meeting-resynth", "100%"});
  EXPECT_EQ(noKey.status, exitSuccess);
  EXPECT_EQ(noKey.out,
            "  reprocess #1 \u2014 \"Budget 100 review\" (Tue 3 Mar, 3:05 PM)\n"
            "meeting-resynth: no Fireworks key \u2014 set it in onboarding/settings or $FIREWORKS_API_KEY\n");
  EXPECT_EQ(rows.value<std::string>("SELECT summary FROM meeting WHERE id = ?", 1), "## Overview\nx");

  EXPECT_EQ(harness.run({"meeting-resynth", "standup"}).out,
            "meeting-resynth: no meeting whose title or user_title matches \"standup\" \u2014 try --list\n");
  const fs::path other = harness.home() / "other.sqlite";
  EXPECT_EQ(harness.run({"meeting-resynth", "budget", other.string()}).out,
            "meeting-resynth: no meeting whose title or user_title matches \"budget\" \u2014 try --list\n");
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(MeetingCommandsTest, RefreshWithoutAKeyStillDetectsAndSweeps) {
  auto& rows = store();
  // Long before the 30 days of detection; each line is still checked for echo once.
  rows.conversation(1'741'950'000 * kSecond, 5);
  rows.meeting({.start = kT0, .end = kT0 + 60 * kSecond, .state = "confirmed",
                .title = "3 to 8 words naming what this meeting was about",
                .synthesizedAt = 1});
  const std::string expected =
      "meetings-refresh: 0 detected -> 0 new, 0 updated, 0 tombstoned\n"
      "meetings-refresh: cleared 1 instruction-echo title(s) for re-synthesis\n"
      "meetings-refresh: flagged 0 echo line(s) (of 11 scanned)\n"
      "meetings-refresh: synthesis skipped \u2014 no Fireworks key (keyring cc.zunt.orlume/fireworks-api-key or "
      "$FIREWORKS_API_KEY)\n";
  const auto result = harness.run({"meetings-refresh", "extra"});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_EQ(result.out, expected);
}

}  // namespace
}  // namespace orlume::daemon
