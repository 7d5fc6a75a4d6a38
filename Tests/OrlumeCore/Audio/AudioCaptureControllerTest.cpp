#include "OrlumeCore/Audio/AudioCaptureController.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "Support/FakeAudioSource.hpp"
#include "Support/FakeClock.hpp"
#include "Support/RecordingAudioGapSink.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using Kind = CaptureStateEvent::Kind;
using Event = std::pair<Kind, std::optional<std::string>>;

constexpr int64_t kSecond = 1'000'000'000;

class AudioCaptureControllerTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  testing::FakeClock clock{1'700'000'000 * kSecond};
  std::shared_ptr<testing::FakeAudioSource> source = std::make_shared<testing::FakeAudioSource>(
      dir.path(), AudioSourceKind::microphone, [this] { return CaptureInstant{clock.now(), 1, 0, 0}; });
  std::shared_ptr<testing::RecordingAudioGapSink> sink =
      std::make_shared<testing::RecordingAudioGapSink>(clock.function());
  AudioCaptureController controller{source, sink, AudioCaptureController::Config::defaults(), clock.function()};
};

enum class Step { start, stop, tick, goUnhealthy, waitOutBackoff, failNext, failOtherwise };

struct Scenario {
  const char* name;
  int failingStarts;
  std::vector<Step> steps;
  AudioCaptureState state;
  std::vector<Event> events;
  int startCalls;
  int stopCalls;
};

TEST_F(AudioCaptureControllerTest, StateMachine) {
  const Scenario scenarios[] = {
      {"start succeeds", 0, {Step::start}, AudioCaptureState::running(), {{Kind::audioStarted, std::nullopt}}, 1, 0},
      {"start fails",
       1,
       {Step::start},
       AudioCaptureState::recovering(1),
       {{Kind::audioFailed, "start failed: device busy"}},
       1,
       0},
      {"start while running does nothing",
       0,
       {Step::start, Step::start},
       AudioCaptureState::running(),
       {{Kind::audioStarted, std::nullopt}},
       1,
       0},
      {"stop while stopped still stops and reports",
       0,
       {Step::stop},
       AudioCaptureState::stopped(),
       {{Kind::audioStopped, "stopped cleanly"}},
       0,
       1},
      {"supervision leaves a stopped controller alone", 0, {Step::tick}, AudioCaptureState::stopped(), {}, 0, 0},
      {"supervision of a healthy source changes nothing",
       0,
       {Step::start, Step::tick},
       AudioCaptureState::running(),
       {{Kind::audioStarted, std::nullopt}},
       1,
       0},
      {"an unhealthy source is scheduled for restart, not stopped",
       0,
       {Step::start, Step::goUnhealthy, Step::tick},
       AudioCaptureState::recovering(1),
       {{Kind::audioStarted, std::nullopt},
        {Kind::audioDeviceChanged, "source unhealthy — restarting"},
        {Kind::audioStopped, "source died"}},
       1,
       0},
      {"no restart before the back-off has passed",
       1,
       {Step::start, Step::tick},
       AudioCaptureState::recovering(1),
       {{Kind::audioFailed, "start failed: device busy"}},
       1,
       0},
      {"a failed restart counts on, and failing as before is not reported again",
       2,
       {Step::start, Step::waitOutBackoff, Step::tick},
       AudioCaptureState::recovering(2),
       {{Kind::audioFailed, "start failed: device busy"}},
       2,
       0},
      {"a restart after three failures reports the failure once and the attempts",
       3,
       {Step::start, Step::waitOutBackoff, Step::tick, Step::waitOutBackoff, Step::tick, Step::waitOutBackoff,
        Step::tick},
       AudioCaptureState::running(),
       {{Kind::audioFailed, "start failed: device busy"}, {Kind::audioRestarted, "recovered after 3 attempt(s)"}},
       4,
       0},
      {"a source that dies after running is a new state: its failure is reported again",
       0,
       {Step::start, Step::goUnhealthy, Step::tick, Step::failNext, Step::waitOutBackoff, Step::tick,
        Step::waitOutBackoff, Step::tick},
       AudioCaptureState::recovering(3),
       {{Kind::audioStarted, std::nullopt},
        {Kind::audioDeviceChanged, "source unhealthy — restarting"},
        {Kind::audioStopped, "source died"},
        {Kind::audioFailed, "restart failed: device busy"}},
       3,
       0},
      {"a failure for another reason is reported when it comes, once",
       1,
       {Step::start, Step::failOtherwise, Step::waitOutBackoff, Step::tick, Step::waitOutBackoff, Step::tick},
       AudioCaptureState::recovering(3),
       {{Kind::audioFailed, "start failed: device busy"}, {Kind::audioFailed, "restart failed: no input"}},
       3,
       0},
      {"stop and start again: the same failure is reported for the new run",
       2,
       {Step::start, Step::stop, Step::start},
       AudioCaptureState::recovering(1),
       {{Kind::audioFailed, "start failed: device busy"},
        {Kind::audioStopped, "stopped cleanly"},
        {Kind::audioFailed, "start failed: device busy"}},
       2,
       1},
      {"stop ends recovery",
       1,
       {Step::start, Step::stop, Step::waitOutBackoff, Step::tick},
       AudioCaptureState::stopped(),
       {{Kind::audioFailed, "start failed: device busy"}, {Kind::audioStopped, "stopped cleanly"}},
       1,
       1},
      {"start while recovering tries at once",
       1,
       {Step::start, Step::start},
       AudioCaptureState::running(),
       {{Kind::audioFailed, "start failed: device busy"}, {Kind::audioStarted, std::nullopt}},
       2,
       0},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    testing::TemporaryDirectory folder;
    auto src = std::make_shared<testing::FakeAudioSource>(folder.path(), AudioSourceKind::system,
                                                          [this] { return CaptureInstant{clock.now(), 1, 0, 0}; });
    auto events = std::make_shared<testing::RecordingAudioGapSink>();
    AudioCaptureController c(src, events, AudioCaptureController::Config::defaults(), clock.function());
    if (s.failingStarts > 0) src->failStarts(s.failingStarts, "device busy");
    std::optional<AudioCaptureState> lastTick;
    for (Step step : s.steps) {
      switch (step) {
        case Step::start: c.start(); break;
        case Step::stop: c.stop(); break;
        case Step::tick: lastTick = c.superviseTick(); break;
        case Step::goUnhealthy: src->setHealthy(false); break;
        case Step::waitOutBackoff: clock.set(std::max(clock.now(), c.nextAttemptAt())); break;
        case Step::failNext: src->failStarts(100, "device busy"); break;
        case Step::failOtherwise: src->failStarts(100, "no input"); break;
      }
    }
    EXPECT_EQ(c.state(), s.state);
    if (lastTick) {
      EXPECT_EQ(*lastTick, s.state);
    }
    EXPECT_EQ(events->events(), s.events);
    EXPECT_EQ(src->startCalls(), s.startCalls);
    EXPECT_EQ(src->stopCalls(), s.stopCalls);
  }
}

TEST_F(AudioCaptureControllerTest, RestartsWaitTheBackoffCountedFromEachFailure) {
  const int64_t expected[] = {kSecond / 2, kSecond, 2 * kSecond, 4 * kSecond, 8 * kSecond, 16 * kSecond,
                              30 * kSecond, 30 * kSecond, 30 * kSecond};
  source->failStarts(100, "no device");
  controller.start();
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i + 1);
    // The same failure each time: reported once, at the first.
    const auto reports = sink->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(controller.nextAttemptAt() - clock.now(), expected[i]);
    EXPECT_EQ(controller.state(), AudioCaptureState::recovering(static_cast<int64_t>(i + 1)));

    // One nanosecond early: the source is not touched.
    const int startsBefore = source->startCalls();
    clock.set(controller.nextAttemptAt() - 1);
    EXPECT_EQ(controller.superviseTick(), AudioCaptureState::recovering(static_cast<int64_t>(i + 1)));
    EXPECT_EQ(source->startCalls(), startsBefore);

    clock.advance(1);
    controller.superviseTick();
    EXPECT_EQ(source->startCalls(), startsBefore + 1);
  }
  EXPECT_EQ(controller.failureStreak(), static_cast<int64_t>(std::size(expected)) + 1);
}

TEST_F(AudioCaptureControllerTest, BackoffDoublesUpToTheCap) {
  const struct {
    int64_t streak;
    int64_t delay;
  } cases[] = {
      {-3, kSecond / 2}, {0, kSecond / 2},   {1, kSecond / 2},   {2, kSecond},       {3, 2 * kSecond},
      {6, 16 * kSecond}, {7, 30 * kSecond},  {64, 30 * kSecond}, {std::numeric_limits<int64_t>::max(), 30 * kSecond},
  };
  for (const auto& c : cases) EXPECT_EQ(controller.backoff(c.streak), c.delay) << c.streak;

  const AudioCaptureController huge(source, sink, {int64_t{1} << 61, std::numeric_limits<int64_t>::max()},
                                    clock.function());
  EXPECT_EQ(huge.backoff(2), int64_t{1} << 62);
  EXPECT_EQ(huge.backoff(3), std::numeric_limits<int64_t>::max()) << "the product does not fit in 64 bits";

  const AudioCaptureController baseAboveCap(source, sink, {10, 4}, clock.function());
  EXPECT_EQ(baseAboveCap.backoff(0), 4);
}

TEST_F(AudioCaptureControllerTest, ARestartedSourceStartsItsStreakAfresh) {
  source->failStarts(1, "busy");
  controller.start();
  clock.set(controller.nextAttemptAt());
  EXPECT_EQ(controller.superviseTick(), AudioCaptureState::running());
  EXPECT_EQ(controller.failureStreak(), 0);

  // The next failure waits the first delay again, not the second.
  source->setHealthy(false);
  EXPECT_EQ(controller.superviseTick(), AudioCaptureState::recovering(1));
  EXPECT_EQ(controller.nextAttemptAt() - clock.now(), kSecond / 2);
  EXPECT_EQ(source->stopCalls(), 0);
}

// The sound server's news of its devices ends the wait after a failure that may be the
// device's (no input offered; a source that stopped on its own), and only then: every other
// failure, a source deaf to news and news older than the failure leave the back-off as it was.
TEST_F(AudioCaptureControllerTest, DeviceNewsCutsTheWaitOnlyAfterAFailureThatMayBeTheDevices) {
  enum class Do { hearNews, failNoDevice, failBusy, failOddly, start, stop, dies, news, tickEarly, tickAtBackoff };
  struct Case {
    const char* name;
    std::vector<Do> steps;
    AudioCaptureState state;
    int startCalls;
  };
  const Case cases[] = {
      {"no input, then a source appears: started on the next tick",
       {Do::hearNews, Do::failNoDevice, Do::start, Do::news, Do::tickEarly}, AudioCaptureState::running(), 2},
      {"no input and no news: the back-off is waited out",
       {Do::hearNews, Do::failNoDevice, Do::start, Do::tickEarly}, AudioCaptureState::recovering(1), 1},
      {"no input, no news: tried when the back-off has passed",
       {Do::hearNews, Do::failNoDevice, Do::start, Do::tickAtBackoff}, AudioCaptureState::running(), 2},
      {"another failure: news does not cut its back-off",
       {Do::hearNews, Do::failBusy, Do::start, Do::news, Do::tickEarly}, AudioCaptureState::recovering(1), 1},
      {"another failure: tried when its back-off has passed",
       {Do::hearNews, Do::failBusy, Do::start, Do::news, Do::tickAtBackoff}, AudioCaptureState::running(), 2},
      {"an error of no known kind: news does not cut its back-off",
       {Do::hearNews, Do::failOddly, Do::start, Do::news, Do::tickEarly}, AudioCaptureState::recovering(1), 1},
      {"a source deaf to news waits out the back-off",
       {Do::failNoDevice, Do::start, Do::news, Do::tickEarly}, AudioCaptureState::recovering(1), 1},
      {"news from before the failure does not count",
       {Do::hearNews, Do::news, Do::failNoDevice, Do::start, Do::tickEarly}, AudioCaptureState::recovering(1), 1},
      {"a retry cut by news that finds no input again waits for the next news",
       {Do::hearNews, Do::failNoDevice, Do::start, Do::failNoDevice, Do::news, Do::tickEarly, Do::tickEarly},
       AudioCaptureState::recovering(2), 2},
      {"the next news after that is tried at once again",
       {Do::hearNews, Do::failNoDevice, Do::start, Do::failNoDevice, Do::news, Do::tickEarly, Do::news,
        Do::tickEarly},
       AudioCaptureState::running(), 3},
      {"a retry cut by news that fails otherwise goes back to the back-off",
       {Do::hearNews, Do::failNoDevice, Do::start, Do::failBusy, Do::news, Do::tickEarly, Do::news, Do::tickEarly},
       AudioCaptureState::recovering(2), 2},
      {"a source that died after news of its devices is restarted at once",
       {Do::hearNews, Do::start, Do::news, Do::dies, Do::tickEarly, Do::tickEarly}, AudioCaptureState::running(), 2},
      {"a source that died with no news since its start waits out the back-off",
       {Do::hearNews, Do::news, Do::start, Do::dies, Do::tickEarly, Do::tickEarly},
       AudioCaptureState::recovering(1), 1},
      {"news while running changes nothing",
       {Do::hearNews, Do::start, Do::news, Do::tickEarly}, AudioCaptureState::running(), 1},
      {"news after a stop starts nothing",
       {Do::hearNews, Do::failNoDevice, Do::start, Do::stop, Do::news, Do::tickEarly}, AudioCaptureState::stopped(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryDirectory folder;
    auto src = std::make_shared<testing::FakeAudioSource>(folder.path(), AudioSourceKind::microphone,
                                                          [this] { return CaptureInstant{clock.now(), 1, 0, 0}; });
    auto events = std::make_shared<testing::RecordingAudioGapSink>();
    AudioCaptureController ctl(src, events, AudioCaptureController::Config::defaults(), clock.function());
    for (Do step : c.steps) {
      switch (step) {
        case Do::hearNews: src->hearDeviceNews(); break;
        case Do::failNoDevice: src->failStartsForNoDevice(1, "no usable audio input device"); break;
        case Do::failBusy: src->failStarts(1, "device busy"); break;
        case Do::failOddly: src->failStartsOddly(1); break;
        case Do::start: ctl.start(); break;
        case Do::stop: ctl.stop(); break;
        case Do::dies:
          src->setHealthy(false);
          ctl.superviseTick();
          src->setHealthy(true);
          break;
        case Do::news: src->announceDevice(); break;
        case Do::tickEarly:
          // One nanosecond before the back-off ends: only news can start the source now.
          if (ctl.state().kind() == AudioCaptureState::Kind::recovering) clock.set(ctl.nextAttemptAt() - 1);
          ctl.superviseTick();
          break;
        case Do::tickAtBackoff:
          clock.set(std::max(clock.now(), ctl.nextAttemptAt()));
          ctl.superviseTick();
          break;
      }
    }
    EXPECT_EQ(ctl.state(), c.state);
    EXPECT_EQ(src->startCalls(), c.startCalls);
  }
}

// The input comes back long after it went: recorded on the first tick after the server's news,
// while the back-off has grown to its cap, and the restart counts the tries that failed.
TEST_F(AudioCaptureControllerTest, AnInputThatComesBackIsStartedOnTheNewsNotAfterTheGrownBackoff) {
  source->hearDeviceNews();
  source->failStartsForNoDevice(100, "no usable audio input device");
  controller.start();
  for (int i = 0; i < 7; ++i) {
    clock.set(controller.nextAttemptAt());
    controller.superviseTick();
  }
  ASSERT_EQ(controller.state(), AudioCaptureState::recovering(8));
  ASSERT_EQ(controller.nextAttemptAt() - clock.now(), 30 * kSecond);
  EXPECT_EQ(sink->reports().size(), 1u) << "the same failure is reported once";

  source->failStartsForNoDevice(0, "");
  clock.advance(kSecond);
  EXPECT_EQ(controller.superviseTick(), AudioCaptureState::recovering(8)) << "nothing is tried without news";
  EXPECT_EQ(source->startCalls(), 8);
  source->announceDevice();
  EXPECT_EQ(controller.superviseTick(), AudioCaptureState::running());
  EXPECT_EQ(source->startCalls(), 9);
  EXPECT_EQ(sink->events().back(), (Event{Kind::audioRestarted, "recovered after 8 attempt(s)"}));
}

}  // namespace
}  // namespace orlume
