#include "OrlumeCore/Capture/CaptureOrchestrator.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Capture/DatabaseCaptureEventSink.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using SkipReason = CaptureDecision::SkipReason;

CaptureSignals signalsWith(bool locked, bool idle, bool fullscreen, bool duplicate,
                           std::optional<SkipReason> exclusion = std::nullopt) {
  return CaptureSignals{locked, idle, fullscreen, duplicate, exclusion};
}

TEST(CapturePolicy, RulesInOrderFirstMatchWins) {
  struct Case {
    const char* name;
    CaptureSignals signals;
    Verdict permit;
    bool skipFullscreen;
    CaptureDecision expected;
  };
  const auto postpone = Verdict::postpone("memory hard cap (1200MB)");
  const auto throttle = Verdict::throttle("thermal critical");
  const auto proceed = Verdict::proceed();
  const std::vector<Case> cases = {
      {"locked beats everything", signalsWith(true, true, true, true, SkipReason::excluded), postpone, true,
       CaptureDecision::skip(SkipReason::screenLocked)},
      {"exclusion beats idle", signalsWith(false, true, true, true, SkipReason::passwordField), postpone, true,
       CaptureDecision::skip(SkipReason::passwordField)},
      {"idle beats fullscreen", signalsWith(false, true, true, true), postpone, true,
       CaptureDecision::skip(SkipReason::idle)},
      {"fullscreen beats duplicate", signalsWith(false, false, true, true), postpone, true,
       CaptureDecision::skip(SkipReason::fullscreen)},
      {"fullscreen not skipped falls through", signalsWith(false, false, true, true), postpone, false,
       CaptureDecision::skip(SkipReason::duplicateFrame)},
      {"duplicate beats governor", signalsWith(false, false, false, true), postpone, true,
       CaptureDecision::skip(SkipReason::duplicateFrame)},
      {"postpone skips", signalsWith(false, false, false, false), postpone, true,
       CaptureDecision::skip(SkipReason::governorPostponed)},
      {"throttle captures", signalsWith(false, false, false, false), throttle, true, CaptureDecision::capture()},
      {"fullscreen allowed captures", signalsWith(false, false, true, false), proceed, false,
       CaptureDecision::capture()},
      {"nothing captures", signalsWith(false, false, false, false), proceed, true, CaptureDecision::capture()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapturePolicy::decide(c.signals, c.permit, OrchestrationConfig{c.skipFullscreen}), c.expected) << c.name;
  }
  EXPECT_TRUE(OrchestrationConfig::defaults().skipFullscreen);
}

class RecordingSink final : public CaptureEventSink {
 public:
  void record(const OrchestrationEvent& event, CaptureTrigger trigger) override { events.emplace_back(event, trigger); }
  std::vector<std::pair<OrchestrationEvent, CaptureTrigger>> events;
};

struct Step {
  int64_t display;
  CaptureSignals signals;
  CaptureTrigger trigger;
};

const CaptureSignals kCapture = signalsWith(false, false, false, false);
const CaptureSignals kIdle = signalsWith(false, true, false, false);
const CaptureSignals kLocked = signalsWith(true, false, false, false);
const CaptureSignals kDuplicate = signalsWith(false, false, false, true);

TEST(CaptureOrchestrator, RecordsOnlyChanges) {
  using E = OrchestrationEvent;
  constexpr auto W = CaptureTrigger::windowChanged;
  constexpr auto C = CaptureTrigger::contentChanged;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<OrchestrationEvent, CaptureTrigger>> expected;
  };
  const std::vector<Case> cases = {
      {"fresh start capturing records nothing", {{1, kCapture, W}, {1, kCapture, C}}, {}},
      {"idle thrice, then capture twice",
       {{1, kIdle, W}, {1, kIdle, C}, {1, kIdle, C}, {1, kCapture, W}, {1, kCapture, C}},
       {{E::skip(SkipReason::idle), W}, {E::resumed(), W}}},
      {"a changed reason without resumed in between",
       {{1, kLocked, C}, {1, kIdle, C}, {1, kCapture, C}},
       {{E::skip(SkipReason::screenLocked), C}, {E::skip(SkipReason::idle), C}, {E::resumed(), C}}},
      {"two displays, one duplicate every cycle: no pair per cycle",
       {{1, kCapture, W}, {2, kDuplicate, C}, {1, kCapture, C}, {2, kDuplicate, C}, {1, kCapture, C},
        {2, kDuplicate, C}},
       {{E::skip(SkipReason::duplicateFrame), C}}},
      {"each display resumes on its own",
       {{1, kLocked, C}, {2, kLocked, C}, {1, kCapture, W}, {2, kCapture, W}},
       {{E::skip(SkipReason::screenLocked), C},
        {E::skip(SkipReason::screenLocked), C},
        {E::resumed(), W},
        {E::resumed(), W}}},
  };
  for (const Case& c : cases) {
    auto sink = std::make_shared<RecordingSink>();
    CaptureOrchestrator orchestrator([] { return Verdict::proceed(); }, sink);
    for (const Step& step : c.steps) orchestrator.handle(step.trigger, step.signals, step.display);
    EXPECT_EQ(sink->events, c.expected) << c.name;
  }
}

TEST(CaptureOrchestrator, AsksTheGovernorForEveryDecision) {
  auto sink = std::make_shared<RecordingSink>();
  int asked = 0;
  Verdict permit = Verdict::postpone("memory hard cap (1000MB)");
  CaptureOrchestrator orchestrator(
      [&] {
        ++asked;
        return permit;
      },
      sink);
  EXPECT_EQ(orchestrator.handle(CaptureTrigger::contentChanged, kCapture, 3),
            CaptureDecision::skip(SkipReason::governorPostponed));
  EXPECT_EQ(orchestrator.currentSkip(3), SkipReason::governorPostponed);
  permit = Verdict::throttle("thermal critical");
  EXPECT_EQ(orchestrator.handle(CaptureTrigger::contentChanged, kLocked, 3),
            CaptureDecision::skip(SkipReason::screenLocked));
  EXPECT_EQ(orchestrator.handle(CaptureTrigger::contentChanged, kCapture, 3), CaptureDecision::capture());
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(orchestrator.currentSkip(3).has_value());
  EXPECT_EQ(sink->events.size(), 3u);
}

class DatabaseCaptureEventSinkTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  int64_t nextNanos = 1'000;
  DatabaseCaptureEventSink::Clock clock = [this] { return CaptureInstant{nextNanos, 77, 3600, 9}; };

  std::vector<CaptureStateEvent> rows() {
    return pool->read([](DatabaseConnection& c) { return CaptureStateEvent::fetchAll(c); });
  }
};

TEST_F(DatabaseCaptureEventSinkTest, WritesKindAndTriggerDetail) {
  auto sink = std::make_shared<DatabaseCaptureEventSink>(pool, clock);
  CaptureOrchestrator orchestrator([] { return Verdict::proceed(); }, sink);
  orchestrator.handle(CaptureTrigger::windowChanged, signalsWith(false, false, false, false, SkipReason::excluded), 1);
  nextNanos = 2'000;
  orchestrator.handle(CaptureTrigger::contentChanged, kCapture, 1);

  const auto events = rows();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 1'000);
  EXPECT_EQ(events[0].capturedWallclock, 1'000);
  EXPECT_EQ(events[0].capturedMonotonic, 77);
  EXPECT_EQ(events[0].tzOffset, 3600);
  EXPECT_EQ(events[0].kind, "app_excluded");
  EXPECT_EQ(events[0].detail, "trigger=windowChanged");
  EXPECT_EQ(events[1].kind, "resumed");
  EXPECT_EQ(events[1].detail, "trigger=contentChanged");
}

TEST_F(DatabaseCaptureEventSinkTest, AFailedWriteIsDroppedAndTheStateStillAdvances) {
  auto sink = std::make_shared<DatabaseCaptureEventSink>(pool, clock);
  CaptureOrchestrator orchestrator([] { return Verdict::proceed(); }, sink);
  orchestrator.handle(CaptureTrigger::contentChanged, kIdle, 1);
  // Same nanosecond: the second row collides on its id and is lost without an error.
  EXPECT_NO_THROW(orchestrator.handle(CaptureTrigger::contentChanged, kLocked, 1));
  EXPECT_EQ(orchestrator.currentSkip(1), SkipReason::screenLocked);
  const auto events = rows();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "idle_skipped");
}

}  // namespace
}  // namespace orlume
