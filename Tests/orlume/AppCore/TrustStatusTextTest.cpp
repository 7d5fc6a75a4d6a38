#include "orlume/AppCore/TrustStatusText.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orlume::testing {
namespace {

using app::Accent;
using app::TrustStatusText;
using Snapshot = app::TrustViewModel::Snapshot;

TEST(TrustStatusTextTest, AgesReadInWholeUnits) {
  const std::pair<double, const char*> cases[] = {
      {-5, "0s ago"},       {0.9, "0s ago"},     {59, "59s ago"},      {59.99, "59s ago"}, {60, "1m ago"},
      {3599, "59m ago"},    {3600, "1h ago"},    {86399, "23h ago"},   {93600, "1d ago"},  {172799, "1d ago"},
      {std::numeric_limits<double>::quiet_NaN(), "0s ago"}, {1e30, "104166666666666d ago"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(TrustStatusText::ago(seconds), text) << seconds;
}

TEST(TrustStatusTextTest, TitleSubtitleAndAccentFollowTheFirstRuleThatHolds) {
  Snapshot none;
  Snapshot empty;
  empty.hasDatabase = true;
  Snapshot captured = empty;
  captured.lastCaptureNs = 0;
  struct Case {
    const char* name;
    bool paused;
    Snapshot snap;
    std::optional<double> age;
    const char* title;
    const char* subtitle;
    Accent accent;
  };
  const Case cases[] = {
      {"paused", true, captured, 5.0, "Paused", "capture stopped \u2014 click Resume", Accent::amber},
      {"no database", false, none, std::nullopt, "No database yet", "the capture daemon hasn\u2019t created it",
       Accent::cyan},
      {"nothing captured", false, empty, std::nullopt, "No memory captured yet", "screen + audio", Accent::cyan},
      {"45 s ago", false, captured, 45.0, "Capturing", "last activity 45s ago", Accent::green},
      {"2 min ago exactly", false, captured, 120.0, "No recent capture", "last activity 2m ago", Accent::cyan},
      {"26 h ago", false, captured, 26 * 3600.0, "No recent capture", "last activity 1d ago", Accent::cyan},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrustStatusText::stateTitle(c.paused, c.snap, c.age), c.title) << c.name;
    EXPECT_EQ(TrustStatusText::stateSubtitle(c.paused, c.snap, c.age), c.subtitle) << c.name;
    EXPECT_EQ(TrustStatusText::stateAccent(c.paused, c.snap, c.age), c.accent) << c.name;
  }
  // A stopped daemon is said before anything the counts suggest; a pause still comes first.
  for (const auto& c : cases) {
    const bool paused = c.paused;
    EXPECT_EQ(TrustStatusText::stateTitle(c.paused, c.snap, c.age, false),
              paused ? "Paused" : "Capture service not running")
        << c.name;
    EXPECT_EQ(TrustStatusText::stateSubtitle(c.paused, c.snap, c.age, false),
              paused ? c.subtitle : "nothing is being recorded")
        << c.name;
    EXPECT_EQ(TrustStatusText::stateAccent(c.paused, c.snap, c.age, false), paused ? Accent::amber : Accent::ember)
        << c.name;
  }
  EXPECT_EQ(TrustStatusText::ageSeconds(captured, -1'000'000'000), -1.0) << "a capture dated in the future";
}

// A running daemon whose capture waits is said after a pause and a stopped daemon, before
// anything the counts suggest; the pause button offers only what is recorded to pause.
TEST(TrustStatusTextTest, ACaptureThatWaitsSaysWhatWaitsAndWhyAndOffersOnlyWhatRuns) {
  Snapshot captured;
  captured.hasDatabase = true;
  captured.lastCaptureNs = 0;
  const CaptureWaiting screen{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                              .message = "The wlroots portal ended the request without sharing a screen.",
                              .sinceNs = 0,
                              .nextAttemptNs = 30};
  const CaptureWaiting keyring{.cause = CaptureWaiting::Cause::keyringLocked, .message = "locked", .sinceNs = 0};
  struct Case {
    const char* name;
    bool paused;
    bool running;
    std::optional<CaptureWaiting> waiting;
    bool sound;
    const char* title;
    const char* subtitle;
    std::optional<std::string> pause;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {"capturing", false, true, std::nullopt, true, "Capturing", "last activity 45s ago", "Pause capture", std::nullopt},
      {"the screen waits, sound goes on", false, true, screen, true, "Screen capture waiting", "sound is still recorded",
       "Pause sound recording",
       "The screen isn’t recorded: The wlroots portal ended the request without sharing a screen."},
      {"the screen waits, no sound input", false, true, screen, false, "Screen capture waiting",
       "nothing is being recorded", std::nullopt,
       "The screen isn’t recorded: The wlroots portal ended the request without sharing a screen."},
      {"the keyring waits", false, true, keyring, true, "Capture waiting", "nothing is being recorded", std::nullopt,
       "Nothing is recorded: the keyring is locked: locked."},
      {"paused while the screen waits", true, true, screen, true, "Paused", "capture stopped — click Resume",
       "Resume capture", "The screen isn’t recorded: The wlroots portal ended the request without sharing a screen."},
      {"no daemon", false, false, std::nullopt, true, "Capture service not running", "nothing is being recorded",
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrustStatusText::stateTitle(c.paused, captured, 45.0, c.running, c.waiting), c.title) << c.name;
    EXPECT_EQ(TrustStatusText::stateSubtitle(c.paused, captured, 45.0, c.running, c.waiting, c.sound), c.subtitle)
        << c.name;
    EXPECT_EQ(TrustStatusText::pauseTitle(c.paused, c.running, c.waiting, c.sound), c.pause) << c.name;
    EXPECT_EQ(TrustStatusText::waitingNote(c.waiting), c.note) << c.name;
  }
  EXPECT_EQ(TrustStatusText::stateAccent(false, captured, 45.0, true, screen), Accent::amber)
      << "not the green of a capture that runs";
}

TEST(TrustStatusTextTest, DisplaysCompareTodaysScreensWithTheMonitors) {
  struct Case {
    int64_t captured;
    int64_t active;
    bool ok;
    const char* value;
  };
  const Case cases[] = {{1, 2, false, "1 of 2"}, {2, 2, true, "2 of 2"}, {3, 2, true, "3 of 2"}, {0, 0, false, "\u2014"}};
  for (const auto& c : cases) {
    Snapshot snap;
    snap.capturedDisplaysToday = c.captured;
    snap.activeDisplays = c.active;
    EXPECT_EQ(TrustStatusText::displaysOK(snap), c.ok) << c.value;
    EXPECT_EQ(TrustStatusText::displaysValue(snap), c.value);
  }
}

TEST(TrustStatusTextTest, TheBacklogReadsAsAHeadlineAndOnePartPerKind) {
  Snapshot snap;
  EXPECT_EQ(TrustStatusText::backlogHeadline(snap, true), "Processing queue clear");
  EXPECT_TRUE(TrustStatusText::backlogParts(snap).empty());

  snap.toSummarize = 1;
  snap.toConsolidate = 2;
  EXPECT_EQ(TrustStatusText::backlogParts(snap), (std::vector<std::string>{"1 meeting summary", "2 daily wrap-ups"}));
  EXPECT_EQ(TrustStatusText::backlogHeadline(snap, false), "3 items queued");

  Snapshot big;
  big.toTranscribe = 1200;
  big.toScene = 3;
  big.toSummarize = 2;
  big.toConsolidate = 1;
  big.toEnrich = 1;
  EXPECT_EQ(TrustStatusText::backlogParts(big),
            (std::vector<std::string>{"1,200 to transcribe", "1 to enrich", "3 to scene-tag", "2 meeting summaries",
                                      "1 daily wrap-up"}));
  EXPECT_EQ(TrustStatusText::backlogHeadline(big, true), "1,207 items \u2014 processing now\u2026");
  // Without the speech model the segments wait for it: no promise that they are being worked on.
  big.speechModelMissing = true;
  EXPECT_EQ(TrustStatusText::backlogParts(big).front(), "1,200 waiting for the speech model");
  Snapshot one;
  one.toDiarize = 1;
  EXPECT_EQ(TrustStatusText::backlogHeadline(one, false), "1 item queued");
}

TEST(TrustStatusTextTest, GroupsThousands) {
  EXPECT_EQ(TrustStatusText::grouped(0), "0");
  EXPECT_EQ(TrustStatusText::grouped(999), "999");
  EXPECT_EQ(TrustStatusText::grouped(1234567), "1,234,567");
  EXPECT_EQ(TrustStatusText::grouped(std::numeric_limits<int64_t>::min()), "-9,223,372,036,854,775,808");
}

}  // namespace
}  // namespace orlume::testing
