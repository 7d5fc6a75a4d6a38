#include "orlume/AppCore/TrustStatusText.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "orlume/AppCore/BrowseTestSupport.hpp"

namespace orlume::testing {
namespace {

using app::Accent;
using app::ScreenSkipNote;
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
  const CaptureWaiting dialog{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                              .message = "The screen waits for you to answer the desktop\u2019s share dialog.",
                              .sinceNs = 0,
                              .dialogOpen = true};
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
      {"the share dialog waits for an answer", false, true, dialog, true, "Screen capture waiting",
       "sound is still recorded", "Pause sound recording",
       "The screen waits for you to answer the desktop\u2019s share dialog."},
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

// On Wayland the daemon reads no screen while a window of the app is the active one, and the
// popover is one while it is open: it says the state of capture apart from its own hold, as of
// when it opened, and that it holds the screen back, never that capture is paused.
TEST(TrustStatusTextTest, ThePopoverThatHoldsTheScreenBackSaysTheCaptureStateApartFromItsOwnHold) {
  Snapshot captured;
  captured.hasDatabase = true;
  captured.lastCaptureNs = 0;
  Snapshot nothingYet;
  nothingYet.hasDatabase = true;
  const CaptureWaiting screen{.cause = CaptureWaiting::Cause::screenCastUnavailable, .message = "no cast", .sinceNs = 0};
  struct Case {
    const char* name;
    Snapshot snap;
    double age;
    bool paused;
    bool running;
    std::optional<CaptureWaiting> waiting;
    bool pausesForOwnWindows;
    const char* title;
    const char* subtitle;
    Accent accent;
  };
  const Case cases[] = {
      {"captured a moment before it opened", captured, 45, false, true, std::nullopt, true,
       "Capturing \u2014 paused while this window is active", "last activity 45s ago", Accent::green},
      {"nothing captured yet", nothingYet, 45, false, true, std::nullopt, true, "No memory captured yet",
       "screen + audio", Accent::cyan},
      {"nothing captured for long before it opened", captured, 600, false, true, std::nullopt, true,
       "No recent capture", "last activity 10m ago", Accent::cyan},
      {"masked instead (X11)", captured, 45, false, true, std::nullopt, false, "Capturing", "last activity 45s ago",
       Accent::green},
      {"paused by the user", captured, 45, true, true, std::nullopt, true, "Paused", "capture stopped \u2014 click Resume",
       Accent::amber},
      {"no daemon", captured, 45, false, false, std::nullopt, true, "Capture service not running",
       "nothing is being recorded", Accent::ember},
      {"the screen cast waits", captured, 45, false, true, screen, true, "Screen capture waiting",
       "sound is still recorded", Accent::amber},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> age = c.snap.lastCaptureNs ? std::optional<double>(c.age) : std::nullopt;
    EXPECT_EQ(TrustStatusText::stateTitle(c.paused, c.snap, age, c.running, c.waiting, c.pausesForOwnWindows), c.title);
    EXPECT_EQ(TrustStatusText::stateSubtitle(c.paused, c.snap, age, c.running, c.waiting, true), c.subtitle);
    EXPECT_EQ(TrustStatusText::stateAccent(c.paused, c.snap, age, c.running, c.waiting), c.accent);
    EXPECT_EQ(TrustStatusText::lastCaptureLive(c.paused, c.snap, age, c.running, c.waiting, std::nullopt),
              c.accent == Accent::green);
  }
}

// While the daemon skips the screen (the app's window in front, the user idle), the popover says
// that and why instead of "Capturing" in green; a pause, a stopped daemon and a capture that
// waits still come first, and the popover's own hold of the screen (Wayland) changes nothing.
TEST(TrustStatusTextTest, WhileTheDaemonSkipsTheScreenThePopoverSaysSoInsteadOfCapturing) {
  Snapshot captured;
  captured.hasDatabase = true;
  captured.lastCaptureNs = 0;
  const std::optional<ScreenSkipNote> skip =
      ScreenSkipNote{"Screen not recorded", "since 16:28 \u00B7 an Orlume window has the focus"};
  const std::optional<ScreenSkipNote> password =
      ScreenSkipNote{"Not recording", "since 16:28 \u00B7 a password field has the focus"};
  const CaptureWaiting screen{.cause = CaptureWaiting::Cause::screenCastUnavailable, .message = "no cast", .sinceNs = 0};
  struct Case {
    const char* name;
    bool paused;
    bool running;
    std::optional<CaptureWaiting> waiting;
    bool pausesForOwnWindows;
    std::optional<ScreenSkipNote> skip;
    std::string title;
    std::string subtitle;
    Accent accent;
  };
  const Case cases[] = {
      {"skipped a minute after the last capture", false, true, std::nullopt, false, skip, "Screen not recorded",
       skip->subtitle, Accent::amber},
      {"a password field a minute after the last capture", false, true, std::nullopt, false, password, "Not recording",
       password->subtitle, Accent::amber},
      {"read again", false, true, std::nullopt, false, std::nullopt, "Capturing", "last activity 1m ago",
       Accent::green},
      {"paused", true, true, std::nullopt, false, skip, "Paused", "capture stopped \u2014 click Resume", Accent::amber},
      {"no daemon", false, false, std::nullopt, false, skip, "Capture service not running", "nothing is being recorded",
       Accent::ember},
      {"the cast waits", false, true, screen, false, skip, "Screen capture waiting", "sound is still recorded",
       Accent::amber},
      {"skipped while the popover holds the screen back itself", false, true, std::nullopt, true, skip,
       "Screen not recorded", skip->subtitle, Accent::amber},
  };
  const std::optional<double> age = 61.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrustStatusText::stateTitle(c.paused, captured, age, c.running, c.waiting, c.pausesForOwnWindows, c.skip),
              c.title);
    EXPECT_EQ(TrustStatusText::stateSubtitle(c.paused, captured, age, c.running, c.waiting, true, c.skip), c.subtitle);
    EXPECT_EQ(TrustStatusText::stateAccent(c.paused, captured, age, c.running, c.waiting, c.skip), c.accent);
  }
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
  EXPECT_EQ(TrustStatusText::backlogHeadline(snap, true, true), "Processing queue clear");
  EXPECT_TRUE(TrustStatusText::backlogParts(snap).empty());

  snap.toSummarize = 1;
  snap.toConsolidate = 2;
  EXPECT_EQ(TrustStatusText::backlogParts(snap), (std::vector<std::string>{"1 meeting summary", "2 daily wrap-ups"}));
  EXPECT_EQ(TrustStatusText::backlogHeadline(snap, false, true), "3 items queued");

  Snapshot big;
  big.toTranscribe = 1200;
  big.toScene = 3;
  big.toSummarize = 2;
  big.toConsolidate = 1;
  big.toEnrich = 1;
  EXPECT_EQ(TrustStatusText::backlogParts(big),
            (std::vector<std::string>{"1,200 to transcribe", "1 to enrich", "3 to scene-tag", "2 meeting summaries",
                                      "1 daily wrap-up"}));
  EXPECT_EQ(TrustStatusText::backlogHeadline(big, true, true), "1,207 items \u2014 processing now\u2026");
  // Without the speech model the segments wait for it: no promise that they are being worked on.
  big.speechModelMissing = true;
  EXPECT_EQ(TrustStatusText::backlogParts(big).front(), "1,200 waiting for the speech model");
  Snapshot one;
  one.toDiarize = 1;
  EXPECT_EQ(TrustStatusText::backlogHeadline(one, false, true), "1 item queued");
}

// "Processing now" only while the daemon runs to read the drain flag and some work can move;
// otherwise the row says what the backlog waits for, and the drain control shows the flag as a
// request that waits (so that a click can still withdraw it) or offers nothing.
TEST(TrustStatusTextTest, DrainingShowsOnlyWhileTheDaemonRunsAndWorkCanMove) {
  using Look = TrustStatusText::DrainLook;
  Snapshot clear;
  Snapshot movable;
  movable.toEnrich = 4;
  Snapshot speechOnly;  // everything queued waits for the missing speech model
  speechOnly.toTranscribe = 3;
  speechOnly.speechModelMissing = true;
  Snapshot mixed = speechOnly;  // ...but the rest can move
  mixed.toDiarize = 2;
  Snapshot speechWithModel = speechOnly;
  speechWithModel.speechModelMissing = false;
  struct Case {
    const char* name;
    Snapshot snap;
    bool draining;
    bool running;
    const char* headline;
    Look look;
  };
  const Case cases[] = {
      {"clear, flag set", clear, true, true, "Processing queue clear", Look::requested},
      {"clear, no flag", clear, false, true, "Processing queue clear", Look::hidden},
      {"drains", movable, true, true, "4 items \u2014 processing now\u2026", Look::processing},
      {"could drain", movable, false, true, "4 items queued", Look::offered},
      {"daemon stopped, flag left behind", movable, true, false, "4 items waiting for the capture service",
       Look::requested},
      {"daemon stopped", movable, false, false, "4 items waiting for the capture service", Look::hidden},
      {"only speech, no model, flag set", speechOnly, true, true, "3 items waiting for the speech model",
       Look::requested},
      {"only speech, no model", speechOnly, false, true, "3 items waiting for the speech model", Look::hidden},
      // The count is that of the lines below; what is worked through is named apart, and the
      // lines say what the rest waits for.
      {"speech and more, no model", mixed, true, true, "5 items \u2014 processing 2 now\u2026", Look::processing},
      {"speech and more, no model, no flag", mixed, false, true, "5 items queued", Look::offered},
      {"speech and more, no model, daemon stopped", mixed, true, false, "5 items waiting for the capture service",
       Look::requested},
      {"speech with its model", speechWithModel, true, true, "3 items \u2014 processing now\u2026",
       Look::processing},
  };
  for (const auto& c : cases) {
    const std::string headline = TrustStatusText::backlogHeadline(c.snap, c.draining, c.running);
    EXPECT_EQ(headline, c.headline) << c.name;
    // The headline's number is the sum of the numbers the lines under it show.
    int64_t listed = 0;
    for (const std::string& part : TrustStatusText::backlogParts(c.snap)) listed += std::stoll(part);
    if (listed > 0) {
      EXPECT_TRUE(headline.starts_with(std::to_string(listed) + " item")) << c.name << ": " << headline;
    }
    EXPECT_EQ(TrustStatusText::drainLook(c.snap, c.draining, c.running), c.look) << c.name;
    EXPECT_EQ(TrustStatusText::processing(c.snap, c.draining, c.running), c.look == Look::processing) << c.name;
  }
  EXPECT_EQ(TrustStatusText::movableBacklog(mixed), 2);

  // Pausing is offered only to a running daemon; a pause already set can be withdrawn.
  EXPECT_TRUE(TrustStatusText::offersPause(false, true));
  EXPECT_FALSE(TrustStatusText::offersPause(false, false));
  EXPECT_TRUE(TrustStatusText::offersPause(true, false));
}

// The backlog control offers processing only where a click would start it; under a clear queue or
// with the service stopped its words say why it does nothing.
TEST(TrustStatusTextTest, TheBacklogControlNeverOffersWhatItCannotDo) {
  Snapshot clear;
  Snapshot movable;
  movable.toEnrich = 4;
  Snapshot speechOnly;
  speechOnly.toTranscribe = 3;
  speechOnly.speechModelMissing = true;
  const struct {
    const char* name;
    Snapshot snap;
    bool draining;
    bool running;
    const char* title;
  } cases[] = {
      {"clear", clear, false, true, "Nothing to process"},
      {"clear, service stopped", clear, false, false, "Nothing to process"},
      {"service stopped", movable, false, false, "Processing waits for the capture service"},
      {"only speech without its model", speechOnly, false, true, "Nothing can be processed now"},
      {"could drain", movable, false, true, "Process backlog now"},
      {"drains", movable, true, true, "Processing now \u2014 return to idle"},
      {"flag left by a stopped service", movable, true, false, "Processing requested \u2014 return to idle"},
  };
  const std::vector<std::string> all = TrustStatusText::drainTitles();
  for (const auto& c : cases) {
    const std::string title = TrustStatusText::drainTitle(c.snap, c.draining, c.running);
    EXPECT_EQ(title, c.title) << c.name;
    EXPECT_NE(std::find(all.begin(), all.end(), title), all.end()) << c.name << ": the row keeps room for it";
  }
}

// "Last capture" is green only where the popover's title says capture runs.
TEST(TrustStatusTextTest, TheLastCaptureIsGreenOnlyWhileThePopoverSaysCapturing) {
  Snapshot captured;
  captured.hasDatabase = true;
  captured.lastCaptureNs = 1;
  const CaptureWaiting waiting{.cause = CaptureWaiting::Cause::screenCastUnavailable, .message = "x"};
  const struct {
    const char* name;
    bool paused;
    std::optional<double> age;
    bool running;
    std::optional<CaptureWaiting> waiting;
    std::optional<ScreenSkipNote> skip;
    bool live;
  } cases[] = {
      {"capturing", false, 5.0, true, std::nullopt, std::nullopt, true},
      {"paused", true, 5.0, true, std::nullopt, std::nullopt, false},
      {"service stopped", false, 5.0, false, std::nullopt, std::nullopt, false},
      {"screen skipped", false, 5.0, true, std::nullopt, ScreenSkipNote{"Screen not recorded", "since 9:00"}, false},
      {"password field", false, 5.0, true, std::nullopt, ScreenSkipNote{"Not recording", "since 9:00"}, false},
      {"screen waits", false, 5.0, true, waiting, std::nullopt, false},
      {"long ago", false, 500.0, true, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrustStatusText::lastCaptureLive(c.paused, captured, c.age, c.running, c.waiting, c.skip), c.live)
        << c.name;
  }
}

// Under the headline come only the parts it does not already say: a backlog that all waits for
// the speech model is said once, in the headline; any other work beside it is listed with it.
TEST(TrustStatusTextTest, ThePartsUnderTheHeadlineNeverRepeatIt) {
  Snapshot speechOnly;
  speechOnly.toTranscribe = 20;
  speechOnly.speechModelMissing = true;
  Snapshot mixed = speechOnly;
  mixed.toEnrich = 1;
  Snapshot speechWithModel = speechOnly;
  speechWithModel.speechModelMissing = false;
  const struct {
    const char* name;
    Snapshot snap;
    bool draining;
    bool running;
    std::vector<std::string> parts;
  } cases[] = {
      {"only speech, no model", speechOnly, false, true, {}},
      {"only speech, no model, flag set", speechOnly, true, true, {}},
      {"only speech, daemon stopped", speechOnly, false, false, {"20 waiting for the speech model"}},
      {"speech and more, no model", mixed, false, true, {"20 waiting for the speech model", "1 to enrich"}},
      {"speech and more, processing", mixed, true, true, {"20 waiting for the speech model", "1 to enrich"}},
      {"speech with its model", speechWithModel, false, true, {"20 to transcribe"}},
  };
  for (const auto& c : cases) {
    const std::string headline = TrustStatusText::backlogHeadline(c.snap, c.draining, c.running);
    const std::vector<std::string> parts = TrustStatusText::backlogDetailParts(c.snap, c.draining, c.running);
    EXPECT_EQ(parts, c.parts) << c.name << " under \"" << headline << "\"";
    for (const std::string& part : parts) {
      // The words after the count.
      EXPECT_EQ(headline.find(part.substr(part.find(' '))), std::string::npos) << c.name << ": " << part;
    }
  }
}

TEST(TrustStatusTextTest, TheSpeechModelNoteSaysWhatTranscriptionWaitsFor) {
  constexpr int64_t kAt = 1'800'000'000LL * 1'000'000'000LL;
  const auto withSpeech = [](ReadinessState::Model model) {
    ReadinessState state;
    state.writtenAtNs = kAt;
    state.models = {{ModelAsset::embedding, ModelAssetState::present(), {}, {}, {}}, model};
    return std::optional<ReadinessState>(state);
  };
  using M = ReadinessState::Model;
  struct Case {
    const char* name;
    std::optional<ReadinessState> readiness;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {"no report", std::nullopt, std::nullopt},
      {"present", withSpeech(M{ModelAsset::transcription, ModelAssetState::present(), {}, {}, {}}), std::nullopt},
      {"missing, nothing known", withSpeech(M{ModelAsset::transcription, ModelAssetState::missing(), {}, {}, {}}),
       "Transcription waits for the speech model"},
      {"downloading", withSpeech(M{ModelAsset::transcription, ModelAssetState::missing(), 0.457, {}, {}}),
       "Transcription waits for the speech model \u2014 downloading, 45%"},
      {"progress past the end", withSpeech(M{ModelAsset::transcription, ModelAssetState::missing(), 1.7, {}, {}}),
       "Transcription waits for the speech model \u2014 downloading, 100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrustStatusText::speechModelNote(c.readiness), c.note) << c.name;

  // A failed download says why and when it is tried again, as the daemon reported it.
  const M failed{ModelAsset::transcription, ModelAssetState::missing(), 0.2, "host unreachable", kAt + 240'000'000'000LL};
  const auto note = TrustStatusText::speechModelNote(withSpeech(failed));
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(*note, "Transcription waits for the speech model: " + *failed.downloadProblem(kAt));
  EXPECT_NE(note->find("host unreachable"), std::string::npos) << *note;

  // A stopped daemon retries and downloads nothing: no time or share from its last report.
  const std::string later = " its download goes on once the capture service runs again";
  EXPECT_EQ(TrustStatusText::speechModelNote(withSpeech(failed), false),
            "Transcription waits for the speech model: host unreachable \u2014" + later);
  EXPECT_EQ(TrustStatusText::speechModelNote(
                withSpeech(M{ModelAsset::transcription, ModelAssetState::missing(), 0.457, {}, {}}), false),
            "Transcription waits for the speech model \u2014" + later);
  EXPECT_EQ(TrustStatusText::speechModelNote(
                withSpeech(M{ModelAsset::transcription, ModelAssetState::present(), {}, {}, {}}), false),
            std::nullopt);
}

TEST(TrustStatusTextTest, GroupsThousands) {
  EXPECT_EQ(TrustStatusText::grouped(0), "0");
  EXPECT_EQ(TrustStatusText::grouped(999), "999");
  EXPECT_EQ(TrustStatusText::grouped(1234567), "1,234,567");
  EXPECT_EQ(TrustStatusText::grouped(std::numeric_limits<int64_t>::min()), "-9,223,372,036,854,775,808");
}

}  // namespace
}  // namespace orlume::testing
