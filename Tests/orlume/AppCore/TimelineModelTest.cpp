// The timeline of a window: the merging rules and gap reasons as tables, and loads of a small
// store (moments every 2 s around a locked pause, live, aged-out and forgotten video on two
// displays, audio, transcript lines) through the reads, including which load's lists are shown
// when loads overlap and what a failed open or read leaves.
#include "orlume/AppCore/TimelineModel.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "orlume/AppTestSupport.hpp"
#include "orlume/ManualExecutor.hpp"

namespace orlume::app {
namespace {

using testing::kNoon;
using testing::kSecond;
using Interval = TimelineModel::Interval;
using GapKind = TimelineModel::GapKind;
using Availability = TimelineModel::FrameAvailability;

std::vector<Interval> bounds(const std::vector<TimelineModel::Span>& spans) {
  std::vector<Interval> out;
  for (const auto& s : spans) out.emplace_back(s.start, s.end);
  return out;
}

TEST(TimelineCoalesceTest, PairsJoinWithinTheTolerance) {
  const int64_t s = kSecond;
  struct Case {
    const char* name;
    std::vector<Interval> pairs;
    int64_t tolerance;
    std::vector<Interval> merged;
  };
  const Case cases[] = {
      {"empty", {}, 3 * s, {}},
      {"3 s apart join", {{0, 10 * s}, {13 * s, 20 * s}}, 3 * s, {{0, 20 * s}}},
      {"a nanosecond more stays apart", {{0, 10 * s}, {13 * s + 1, 20 * s}}, 3 * s, {{0, 10 * s}, {13 * s + 1, 20 * s}}},
      {"unsorted input, contained pair changes nothing", {{5 * s, 6 * s}, {0, 10 * s}}, 0, {{0, 10 * s}}},
      {"instants every 2 s with a 240 s pause", {{0, 0}, {2 * s, 2 * s}, {242 * s, 242 * s}}, 180 * s,
       {{0, 2 * s}, {242 * s, 242 * s}}},
      {"a 120 s pause is bridged", {{0, 0}, {120 * s, 120 * s}}, 180 * s, {{0, 120 * s}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TimelineModel::coalesce(c.pairs, c.tolerance), c.merged);
  }
}

// GCC 12 takes the engaged flag of the table's std::optional<std::string> members for
// uninitialised while copying the table's rows; every row initialises them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(TimelineGapsTest, EachStretchIsNamedByTheStateInForceAlongIt) {
  const int64_t s = kSecond;
  using History = TimelineModel::GapHistory;
  struct Case {
    const char* name;
    std::vector<Interval> coverage;
    int64_t windowEnd;
    std::vector<TimelineModel::Event> events;
    History history;
    std::vector<std::tuple<int64_t, int64_t, GapKind, std::string>> gaps;
  };
  const Case cases[] = {
      {"no moments, paused half way", {}, 60 * s, {{30 * s, "paused"}}, {},
       {{0, 30 * s, GapKind::gap, "no capture"}, {30 * s, 60 * s, GapKind::gap, "paused"}}},
      {"a window shorter than 5 s has none", {}, 4 * s, {}, {}, {}},
      {"first moment 4.9 s in: no leading gap", {{4'900'000'000, 60 * s}}, 60 * s, {}, {}, {}},
      {"5 s exactly: a gap", {{5 * s, 60 * s}}, 60 * s, {}, {}, {{0, 5 * s, GapKind::gap, "no capture"}}},
      // The skip that follows the last capture by a tick names the whole stretch; one change
      // inside it names only what follows the change.
      {"locked, then idle once unlocked", {{0, 10 * s}, {100 * s, 200 * s}}, 200 * s,
       {{12 * s, "screen_locked"}, {60 * s, "idle_skipped"}, {100 * s, "resumed"}}, {},
       {{10 * s, 60 * s, GapKind::excluded, "screen locked"}, {60 * s, 100 * s, GapKind::idle, "idle"}}},
      {"one excluded app at the end does not colour three hours", {{0, 10 * s}, {3 * 3600 * s, 4 * 3600 * s}},
       4 * 3600 * s, {{10 * s, "idle_skipped"}, {3 * 3600 * s - 1, "app_excluded"}}, {},
       {{10 * s, 3 * 3600 * s, GapKind::idle, "idle"}}},
      {"an event at the gap's start holds from there", {{0, 10 * s}, {20 * s, 30 * s}}, 30 * s,
       {{10 * s, "duplicate_frame"}, {20 * s, "thermal_throttled"}}, {}, {{10 * s, 20 * s, GapKind::idle, "unchanged"}}},
      {"the state from before the window", {{30 * s, 60 * s}}, 60 * s, {}, {.stateBefore = "screen_locked", .recordedSince = std::nullopt},
       {{0, 30 * s, GapKind::excluded, "screen locked"}}},
      {"a change inside overrides the state from before", {}, 60 * s, {{20 * s, "resumed"}},
       {.stateBefore = "password_field_skipped", .recordedSince = std::nullopt},
       {{0, 20 * s, GapKind::excluded, "password field"}, {20 * s, 60 * s, GapKind::gap, "no capture"}}},
      {"kinds that change no state name nothing", {{0, 10 * s}}, 20 * s, {{15 * s, "audio_started"}},
       {.stateBefore = "paused", .recordedSince = std::nullopt}, {{10 * s, 20 * s, GapKind::gap, "paused"}}},
      {"before the first record nothing was recorded", {{3600 * s, 3700 * s}}, 3700 * s, {{1800 * s, "app_excluded"}},
       {.stateBefore = std::nullopt, .recordedSince = 1800 * s},
       {{0, 1800 * s, GapKind::nothingRecorded, "nothing recorded"}, {1800 * s, 3600 * s, GapKind::excluded, "excluded app"}}},
      {"nothing ever recorded", {}, 3600 * s, {}, {.stateBefore = std::nullopt, .recordedSince = std::numeric_limits<int64_t>::max()},
       {{0, 3600 * s, GapKind::nothingRecorded, "nothing recorded"}}},
      {"equal neighbours merge across a change of reason-less kinds", {}, 60 * s,
       {{10 * s, "resumed"}, {30 * s, "started"}}, {}, {{0, 60 * s, GapKind::gap, "no capture"}}},
      {"a short state in the middle joins the one before", {}, 60 * s,
       {{20 * s, "screen_locked"}, {22 * s, "idle_skipped"}, {24 * s, "screen_locked"}}, {.stateBefore = "idle_skipped", .recordedSince = std::nullopt},
       {{0, 24 * s, GapKind::idle, "idle"}, {24 * s, 60 * s, GapKind::excluded, "screen locked"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::tuple<int64_t, int64_t, GapKind, std::string>> got;
    for (const auto& g : TimelineModel::classifyGaps(c.coverage, 0, c.windowEnd, c.events, c.history)) {
      got.emplace_back(g.start, g.end, g.kind, g.reason);
    }
    EXPECT_EQ(got, c.gaps);
  }
  for (const auto& [kind, reason] : std::vector<std::pair<std::string, std::string>>{
           {"app_excluded", "excluded app"}, {"password_field_skipped", "password field"}, {"fullscreen_skipped", "fullscreen"},
           {"user_forget", "forgotten"}, {"governor_postponed", "throttled"}}) {
    EXPECT_EQ(TimelineModel::label(kind), reason);
  }
}
#pragma GCC diagnostic pop

class TimelineModelTest : public ::testing::Test {
 protected:
  // t0 is the window's centre; nothing is recorded before t0−100 s; moments every 2 s on
  // display 1 from t0−100 s to t0, a 240 s pause (locked, then idle), then every 2 s from t0+240 s
  // to t0+300 s. Display 2 shows moments during the
  // pause. Video: live [t0−100, t0−40] and [t0+240, t0+300], aged out by retention
  // [t0−40, t0], forgotten by the user [t0+250, t0+260] (in neither list).
  void SetUp() override {
    testing::FixtureStore store(harness.defaultDatabase(), std::nullopt);
    store.exec("INSERT INTO display (id, fingerprint, label, width_px, height_px, first_seen_wallclock) "
               "VALUES (1, 'a', NULL, 1920, 1080, 0), (2, 'b', 'Studio', NULL, NULL, 0)");
    int64_t id = 1;
    for (int64_t t = -100; t <= 0; t += 2) moment(store, id++, t, 1);
    for (int64_t t = 240; t <= 300; t += 2) moment(store, id++, t, 1);
    for (int64_t t = 60; t <= 180; t += 20) moment(store, id++, t, 2);
    chunk(store, 1, -100, -40, std::nullopt);
    chunk(store, 1, -40, 0, "retention");
    chunk(store, 1, 240, 300, std::nullopt);
    chunk(store, 1, 250, 260, "user_forget");
    chunk(store, std::nullopt, 290, std::nullopt, std::nullopt);  // still open: reaches the window end
    // Locked a tick after the last capture, idle once unlocked, capturing again at +240 s.
    store.event(t0 + 2 * kSecond, "screen_locked");
    store.event(t0 + 130 * kSecond, "idle_skipped");
    store.event(t0 + 240 * kSecond, "resumed");
    store.segment({.id = t0 - 50 * kSecond, .ended = t0 - 20 * kSecond, .filePath = "audio/a.caf"});
    store.segment({.id = t0 - 20 * kSecond + 500'000'000, .ended = t0, .filePath = "audio/b.caf"});
    store.segment({.id = t0 + 250 * kSecond, .ended = t0 + 260 * kSecond, .filePath = "audio/c.caf", .deletedAt = 1});
    store.exec("INSERT INTO speaker (id, name, kind, created_wallclock) VALUES (7, NULL, 'remote', 0), "
               "(8, 'Ana', 'remote', 0), (9, NULL, 'remote', 0)");
    line(store, 1, -30, "microphone", 8);
    line(store, 2, -29, "system", 9);
    line(store, 3, -28, "system", 8);
    line(store, 4, -27, "system", 7);
    line(store, 5, -26, "system", std::nullopt);
    line(store, 6, -25, "system", 9);
    store.exec("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
               "source, echo_of, boot_session) VALUES (99, ?, 0, ?, 0, 'echo', 'microphone', 2, 0)",
               t0 - 50 * kSecond, t0 - 24 * kSecond);
  }

  void moment(testing::FixtureStore& store, int64_t id, int64_t offsetSeconds, int64_t display) {
    store.exec("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, display_id, boot_session) "
               "VALUES (?, 0, ?, 0, ?, 0)",
               id, t0 + offsetSeconds * kSecond, display);
  }
  void chunk(testing::FixtureStore& store, std::optional<int64_t> display, int64_t from, std::optional<int64_t> to,
             std::optional<std::string> tombstone) {
    std::optional<int64_t> end;
    if (to) end = t0 + *to * kSecond;
    std::optional<int64_t> deleted;
    if (tombstone) deleted = 1;
    store.exec("INSERT INTO video_chunk (display_id, captured_monotonic, captured_wallclock, tz_offset, boot_session, "
               "ended_wallclock, file_path, deleted_at, tombstone_reason) VALUES (?, 0, ?, 0, 1, ?, 'v.mp4', ?, ?)",
               display, t0 + from * kSecond, end, deleted, tombstone);
  }
  void line(testing::FixtureStore& store, int64_t id, int64_t offsetSeconds, const std::string& source,
            std::optional<int64_t> speaker) {
    store.exec("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
               "source, speaker_id, boot_session) VALUES (?, ?, 0, ?, 0, ?, ?, ?, 0)",
               id, t0 - 50 * kSecond, t0 + offsetSeconds * kSecond, "line " + std::to_string(id), source, speaker);
  }

  TimelineModel makeModel(OpenReader open = {}) {
    if (!open) open = [this]() -> std::shared_ptr<DatabaseReader> { ++opens; return AppReaderFactory::openWithoutKey(harness.defaultDatabase()); };
    return TimelineModel(std::move(open), executor, [this](std::string_view line) { log.emplace_back(line); },
                         [this] { return now; });
  }
  int64_t at(int64_t offsetSeconds) const { return t0 + offsetSeconds * kSecond; }

  testing::AppHarness harness;
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  std::vector<std::string> log;
  int opens = 0;
  const int64_t t0 = kNoon;
  int64_t now = kNoon + 3600 * kSecond;  // the whole window has happened
  static constexpr int64_t kHalf = 400 * kSecond;  // window [t0−400 s, t0+400 s]
};

TEST_F(TimelineModelTest, OneDisplaysWindowHasTwoSpansAroundTheLockedGap) {
  TimelineModel model = makeModel();
  int changes = 0;
  model.observers().add([&] { ++changes; });
  model.load(t0, 1, {{"tick", at(-10), true}}, kHalf);
  EXPECT_FALSE(model.state().loaded);  // nothing read on the main thread
  executor->drain();
  const TimelineModel::State& s = model.state();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(s.loaded);
  EXPECT_FALSE(s.readError.has_value());
  EXPECT_EQ(s.windowStart, at(-400));
  EXPECT_EQ(s.windowEnd, at(400));
  ASSERT_EQ(s.ticks.size(), 1u);

  EXPECT_EQ(bounds(s.capturedSpans), (std::vector<Interval>{{at(-100), at(0)}, {at(240), at(300)}}));
  EXPECT_EQ(bounds(s.videoSpans), (std::vector<Interval>{{at(-100), at(-40)}, {at(240), at(300)}}));
  EXPECT_EQ(bounds(s.agedOutSpans), (std::vector<Interval>{{at(-40), at(0)}}));
  EXPECT_EQ(bounds(s.audioSpans), (std::vector<Interval>{{at(-50), at(0)}}));  // half a second apart: one
  EXPECT_EQ(bounds(s.audioAgedOutSpans), (std::vector<Interval>{{at(250), at(260)}}));

  EXPECT_EQ(s.until, at(400));
  std::vector<std::tuple<int64_t, int64_t, GapKind, std::string>> gaps;
  for (const auto& g : s.gaps) gaps.emplace_back(g.start, g.end, g.kind, g.reason);
  EXPECT_EQ(gaps, (std::vector<std::tuple<int64_t, int64_t, GapKind, std::string>>{
                      {at(-400), at(-100), GapKind::nothingRecorded, "nothing recorded"},
                      {at(0), at(130), GapKind::excluded, "screen locked"},
                      {at(130), at(240), GapKind::idle, "idle"},
                      {at(300), at(400), GapKind::gap, "no capture"}}));

  // The playhead over each stretch.
  const std::pair<int64_t, Availability> probes[] = {
      {at(-100), Availability::videoFrame},   {at(-40), Availability::videoFrame},  // live wins at the seam
      {at(-20), Availability::agedOutFrame},  {at(0), Availability::agedOutFrame},
      {at(1), Availability::notCaptured},     {at(120), Availability::notCaptured},
      {at(300), Availability::videoFrame},    {at(301), Availability::notCaptured},
  };
  for (const auto& [t, expected] : probes) {
    SCOPED_TRACE((t - t0) / kSecond);
    EXPECT_EQ(model.availability(t), expected);
  }
}

TEST_F(TimelineModelTest, AllDisplaysFillThePauseAndTheDisplayListIgnoresTheFilter) {
  TimelineModel model = makeModel();
  model.load(t0, std::nullopt, {}, kHalf);
  executor->drain();
  const TimelineModel::State& s = model.state();
  // Display 2's moments every 20 s bridge the pause; the open chunk of no display reaches the end.
  EXPECT_EQ(bounds(s.capturedSpans), (std::vector<Interval>{{at(-100), at(300)}}));
  EXPECT_EQ(bounds(s.videoSpans), (std::vector<Interval>{{at(-100), at(-40)}, {at(240), at(400)}}));
  EXPECT_EQ(model.availability(at(120)), Availability::capturedWithoutFrame);

  const std::vector<TimelineModel::DisplayOption> displays = {
      {-1, std::nullopt, "Main", ""}, {1, 1, "Display 2", "1920\u00D71080"}};
  EXPECT_EQ(s.availableDisplays, displays);  // display 2 has no live video in the window
}

// A frame in a chunk the daemon still writes (no end yet) is read back once the chunk closes:
// at the latest its start plus the longest chunk. A frame of a closed chunk, or of no video,
// has no such time; nor has the display whose chunks all closed.
TEST_F(TimelineModelTest, AFrameOfAVideoStillBeingWrittenKnowsTheLatestItsVideoCloses) {
  TimelineModel model = makeModel();
  model.load(t0, std::nullopt, {}, kHalf);
  executor->drain();
  // The longest chunk, and the time the daemon may take to close and record it.
  const int64_t longest = 330 * kSecond;
  const std::pair<int64_t, std::optional<int64_t>> probes[] = {
      {at(290), at(290) + longest}, {at(400), at(290) + longest},  // the open chunk of no display
      {at(289), std::nullopt},                                     // display 1's closed chunk
      {at(-50), std::nullopt},      {at(120), std::nullopt},        // closed; moments without video
  };
  for (const auto& [t, closesBy] : probes) EXPECT_EQ(model.videoClosesBy(t), closesBy) << (t - t0) / kSecond;

  model.load(t0, 1, {}, kHalf);
  executor->drain();
  EXPECT_EQ(model.videoClosesBy(at(295)), std::nullopt) << "display 1's chunk there is closed";

  // Known before the open chunk began, the window holds no open chunk.
  now = at(280);
  model.load(t0, std::nullopt, {}, kHalf);
  executor->drain();
  EXPECT_TRUE(model.state().openVideoStarts.empty());
}

TEST_F(TimelineModelTest, UtterancesLeaveOutEchoesAndNumberUnnamedSpeakers) {
  TimelineModel model = makeModel();
  model.load(t0, 1, {}, kHalf);
  executor->drain();
  std::vector<std::pair<int64_t, std::string>> lines;
  for (const auto& u : model.state().utterances) lines.emplace_back(u.id, u.who);
  EXPECT_EQ(lines, (std::vector<std::pair<int64_t, std::string>>{
                       {1, "You"}, {2, "Speaker 1"}, {3, "Ana"}, {4, "Speaker 2"}, {5, "Them"}, {6, "Speaker 1"}}));
  EXPECT_TRUE(model.state().utterances[0].isMic);
  EXPECT_EQ(model.state().utterances[0].speakerName, "Ana");
}

TEST_F(TimelineModelTest, OnlyTheNewestLoadIsShownWhateverFinishesLast) {
  TimelineModel model = makeModel();
  model.load(t0, 1, {}, kHalf);                 // the whole fixture
  model.load(at(1000), 1, {}, 10 * kSecond);    // an empty window far later
  // The newer load's read finishes first, the older one last.
  executor->runBackground(1);
  executor->runMain();
  executor->runBackground(0);
  executor->runMain();
  const TimelineModel::State& s = model.state();
  EXPECT_EQ(s.windowStart, at(990));
  EXPECT_TRUE(s.capturedSpans.empty());
  EXPECT_TRUE(s.videoSpans.empty());
  ASSERT_EQ(s.gaps.size(), 1u);
  EXPECT_EQ(opens, 2);  // neither had a reader yet
}

TEST_F(TimelineModelTest, AFailedOpenChangesNothingButTheErrorAndIsTriedAgain) {
  bool failing = true;
  TimelineModel model = makeModel([&]() -> std::shared_ptr<DatabaseReader> {
    ++opens;
    if (failing) throw std::runtime_error("no key");
    return AppReaderFactory::openWithoutKey(harness.defaultDatabase());
  });
  model.load(t0, 1, {}, kHalf);
  executor->drain();
  EXPECT_TRUE(model.state().loaded);
  EXPECT_EQ(model.state().readError, "Couldn't open the memory database \u2014 no key");
  EXPECT_EQ(model.state().windowStart, 0);
  EXPECT_EQ(model.state().windowEnd, 0);
  EXPECT_EQ(log, std::vector<std::string>{"Orlume timeline: opening reader FAILED: no key"});

  failing = false;
  model.load(t0, 1, {}, kHalf);
  model.load(t0, 1, {}, kHalf);
  executor->drain();
  EXPECT_FALSE(model.state().readError.has_value());
  EXPECT_EQ(model.state().capturedSpans.size(), 2u);
  model.load(t0, 1, {}, kHalf);
  executor->drain();
  EXPECT_EQ(opens, 3);  // the reader, once opened, is kept
}

TEST_F(TimelineModelTest, AFailedReadShowsTheNewWindowWithoutTheOldLists) {
  TimelineModel model = makeModel();
  model.load(t0, 1, {}, kHalf);
  executor->drain();
  ASSERT_FALSE(model.state().capturedSpans.empty());
  {
    testing::FixtureStore store(harness.defaultDatabase(), std::nullopt);
    store.exec("DROP TABLE capture_state_event");
  }
  model.load(at(100), 1, {{"t", at(100), false}}, kHalf);
  executor->drain();
  const TimelineModel::State& s = model.state();
  EXPECT_EQ(s.windowStart, at(-300));
  EXPECT_EQ(s.ticks.size(), 1u);
  ASSERT_TRUE(s.readError.has_value());
  EXPECT_TRUE(s.readError->starts_with("Couldn't read this window \u2014 ")) << *s.readError;
  EXPECT_TRUE(s.capturedSpans.empty());
  EXPECT_TRUE(s.gaps.empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("Orlume timeline: window read FAILED: "));
}

TEST_F(TimelineModelTest, ALoadFinishingAfterTheModelIsGoneLandsNowhere) {
  {
    TimelineModel model = makeModel();
    model.load(t0, 1, {}, kHalf);
    ASSERT_TRUE(executor->runBackground());
  }
  ASSERT_FALSE(executor->main.empty()) << "the read's result waits for the main thread";
  executor->drain();
  // The result found no model: nothing was logged and no further read was started.
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(executor->background.empty());
  EXPECT_TRUE(executor->main.empty());
}

// Today's window, read at +350 s: the chunk and the recording still being written reach that
// moment and no further, the gap after the last capture ends there, and nothing else is drawn.
TEST_F(TimelineModelTest, AWindowReachingPastNowEndsAtNow) {
  {
    testing::FixtureStore store(harness.defaultDatabase(), std::nullopt);
    store.segment({.id = t0 + 320 * kSecond, .ended = std::nullopt, .filePath = "audio/open.caf"});
  }
  now = at(350);
  TimelineModel model = makeModel();
  model.load(t0, std::nullopt, {}, kHalf);
  executor->drain();
  const TimelineModel::State& s = model.state();
  EXPECT_EQ(s.windowEnd, at(400));
  EXPECT_EQ(s.until, at(350));
  EXPECT_EQ(bounds(s.videoSpans), (std::vector<Interval>{{at(-100), at(-40)}, {at(240), at(350)}}));
  EXPECT_EQ(bounds(s.audioSpans), (std::vector<Interval>{{at(-50), at(0)}, {at(320), at(350)}}));
  ASSERT_FALSE(s.gaps.empty());
  EXPECT_EQ(std::make_tuple(s.gaps.back().start, s.gaps.back().end, s.gaps.back().kind),
            std::make_tuple(at(300), at(350), GapKind::gap));
  for (const auto& g : s.gaps) EXPECT_LE(g.end, at(350));

  // A window wholly ahead of the moment it is read holds nothing at all.
  model.load(at(1000), std::nullopt, {}, 10 * kSecond);
  executor->drain();
  EXPECT_EQ(model.state().until, at(990));
  EXPECT_TRUE(model.state().gaps.empty());
  EXPECT_TRUE(model.state().videoSpans.empty());
}

// A window that starts inside a lock begun before it is told by that lock, not as a plain gap.
TEST_F(TimelineModelTest, TheStateBeforeTheWindowNamesItsFirstStretch) {
  TimelineModel model = makeModel();
  model.load(at(150), 1, {}, 50 * kSecond);  // [+100 s, +200 s]: locked since +2 s, idle from +130 s
  executor->drain();
  std::vector<std::tuple<int64_t, int64_t, GapKind>> gaps;
  for (const auto& g : model.state().gaps) gaps.emplace_back(g.start, g.end, g.kind);
  EXPECT_EQ(gaps, (std::vector<std::tuple<int64_t, int64_t, GapKind>>{{at(100), at(130), GapKind::excluded},
                                                                        {at(130), at(200), GapKind::idle}}));
}

// What the user forgot was recorded all the same: a forgotten row earlier than anything kept
// (a moment, a video chunk, a stretch of sound; each row stays with its deletion time) ends
// "nothing recorded" where it was captured.
TEST_F(TimelineModelTest, RowsTheUserForgotStillEndNothingRecorded) {
  struct Step {
    const char* what;
    int64_t capturedAt;  // seconds from t0, each earlier than the step before
    std::function<void(testing::FixtureStore&)> add;
  };
  const Step steps[] = {
      {"a forgotten moment", -300,
       [&](testing::FixtureStore& store) {
         store.exec("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, display_id, "
                    "boot_session, deleted_at) VALUES (1000, 0, ?, 0, 1, 0, ?)",
                    at(-300), now);
       }},
      {"a forgotten video chunk", -330, [&](testing::FixtureStore& store) { chunk(store, 1, -330, -320, "user_forget"); }},
      {"forgotten sound", -360,
       [&](testing::FixtureStore& store) {
         store.segment({.id = at(-360), .ended = at(-350), .filePath = "audio/d.caf", .deletedAt = now});
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    {
      testing::FixtureStore store(harness.defaultDatabase(), std::nullopt);
      step.add(store);
    }
    TimelineModel model = makeModel();
    model.load(t0, 1, {}, kHalf);
    executor->drain();
    const std::vector<TimelineModel::Gap>& gaps = model.state().gaps;
    ASSERT_GE(gaps.size(), 2u);
    EXPECT_EQ(gaps[0].start, at(-400));
    EXPECT_EQ(gaps[0].end, at(step.capturedAt));
    EXPECT_EQ(gaps[0].kind, GapKind::nothingRecorded);
    EXPECT_EQ(gaps[1].start, at(step.capturedAt));
    EXPECT_EQ(gaps[1].end, at(-100));
    EXPECT_NE(gaps[1].kind, GapKind::nothingRecorded);
  }
}

// Every kind that changes the capture state is found before a window, and names its first
// stretch as it would inside the window; other kinds are passed over for the one before them.
TEST_F(TimelineModelTest, EveryStateChangeBeforeTheWindowIsFound) {
  const std::pair<std::string, std::string> kinds[] = {
      {"app_excluded", "excluded app"},   {"password_field_skipped", "password field"},
      {"screen_locked", "screen locked"}, {"fullscreen_skipped", "fullscreen"},
      {"user_forget", "forgotten"},       {"idle_skipped", "idle"},
      {"duplicate_frame", "unchanged"},   {"governor_postponed", "throttled"},
      {"thermal_throttled", "thermal"},   {"paused", "paused"},
      {"resumed", "no capture"},          {"started", "no capture"},
      {"screen_recording_denied", "no capture"},
  };
  now = at(100'000);
  int64_t offset = 1000;
  for (const auto& [kind, reason] : kinds) {
    SCOPED_TRACE(kind);
    {
      testing::FixtureStore store(harness.defaultDatabase(), std::nullopt);
      store.event(at(offset), kind);
      store.event(at(offset + 5), "audio_started");  // changes no state
    }
    TimelineModel model = makeModel();
    model.load(at(offset + 60), 1, {}, 50 * kSecond);  // [offset+10, offset+110]: no moments, no events
    executor->drain();
    ASSERT_EQ(model.state().gaps.size(), 1u);
    EXPECT_EQ(model.state().gaps[0].reason, reason);
    offset += 1000;
  }
}

}  // namespace
}  // namespace orlume::app
