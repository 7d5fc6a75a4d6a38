#include "OrlumeCore/Storage/CaptureClock.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Timeline/CoverageGrid.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using Date = CaptureClock::Date;

TEST(CaptureClock, WallclockAndOffsetFollowTheDateAndZone) {
  struct Case {
    Date date;
    int64_t offset;
    int64_t expectedWallclock;
  };
  const std::vector<Case> cases = {
      {Date(1500ms), 19800, 1'500'000'000},
      {Date(-1ms), -18000, -1'000'000},
      {Date(0ns), 0, 0},
  };
  for (const auto& c : cases) {
    const CaptureInstant instant = CaptureClock::now(TimeZone::fixed(c.offset), c.date);
    EXPECT_EQ(instant.wallclockNanos, c.expectedWallclock);
    EXPECT_EQ(instant.tzOffsetSeconds, c.offset);
    EXPECT_EQ(instant.bootSession, CaptureClock::bootSession());
  }
}

TEST(CaptureClock, MonotonicNeverDecreasesAndBootSessionIsStable) {
  const CaptureInstant first = CaptureClock::now();
  const CaptureInstant second = CaptureClock::now(TimeZone::current(), Date(1s));  // a date in the past
  EXPECT_GE(second.monotonicNanos, first.monotonicNanos);
  EXPECT_GT(first.monotonicNanos, 0);
  EXPECT_GT(CaptureClock::bootSession(), 1'000'000'000);  // a real boot time on Linux
  EXPECT_EQ(first.bootSession, second.bootSession);
}

TEST(CaptureClock, LocalZoneOffsetMatchesTheSystem) {
  const time_t now = ::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  EXPECT_EQ(CaptureClock::now().tzOffsetSeconds, local.tm_gmtoff);
}

TEST(SharedRows, MomentAndEventTakeTheirIdsFromTheInstant) {
  const CaptureInstant at{123'456, 77, 3600, 42};
  const Moment moment(at, "org.mozilla.firefox", "Firefox", "Docs", 2, "v1;display:2;t:5");
  EXPECT_EQ(moment.id, 123'456);
  EXPECT_EQ(moment.capturedWallclock, 123'456);
  EXPECT_EQ(moment.capturedMonotonic, 77);
  EXPECT_EQ(moment.tzOffset, 3600);
  EXPECT_EQ(moment.bootSession, 42);
  EXPECT_FALSE(moment.deletedAt);
  EXPECT_FALSE(moment.tombstoneReason);

  const CaptureStateEvent event(at, CaptureStateEvent::Kind::screenRecordingDenied, std::nullopt);
  EXPECT_EQ(event.id, 123'456);
  EXPECT_EQ(event.kind, "screen_recording_denied");
}

TEST(SharedRows, KindWordsRoundTripExactly) {
  ASSERT_EQ(CaptureStateEvent::allKinds().size(), 25u);
  for (const auto kind : CaptureStateEvent::allKinds()) {
    EXPECT_EQ(captureStateEventKindFromString(toString(kind)), kind);
  }
  EXPECT_EQ(toString(CaptureStateEvent::Kind::livenessContractViolated), "liveness_contract_violated");
  EXPECT_EQ(toString(CaptureStateEvent::Kind::idleSkipped), "idle_skipped");
  EXPECT_FALSE(captureStateEventKindFromString("Paused"));
  EXPECT_FALSE(captureStateEventKindFromString(""));
}

TEST(SharedRows, RecordsRoundTripThroughTheDatabaseAndRefuseDuplicateIds) {
  testing::TemporaryDirectory dir;
  auto db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
  const CaptureInstant at{5'000, 9, -3600, 11};
  Moment full(at, "org.gnome.Nautilus", "Files", "Home", std::nullopt, "v1;display:-;t:5000");
  full.deletedAt = 6'000;
  full.tombstoneReason = "retention";
  const Moment bare(CaptureInstant{6'000, 10, 0, 11}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  CaptureStateEvent event(at, CaptureStateEvent::Kind::paused, "user");
  CaptureStateEvent unknown(CaptureInstant{7'000, 1, 0, 0}, CaptureStateEvent::Kind::resumed, std::nullopt);
  unknown.kind = "from_the_future";

  db->write([&](DatabaseConnection& c) {
    full.insert(c);
    bare.insert(c);
    event.insert(c);
    unknown.insert(c);
  });
  db->read([&](DatabaseConnection& c) {
    EXPECT_EQ(Moment::fetchOne(c, 5'000), full);
    EXPECT_EQ(Moment::fetchOne(c, 6'000), bare);
    EXPECT_EQ(Moment::fetchAll(c).size(), 2u);
    EXPECT_EQ(CaptureStateEvent::fetchOne(c, 5'000), event);
    const auto readBack = CaptureStateEvent::fetchOne(c, 7'000);
    ASSERT_TRUE(readBack);
    EXPECT_EQ(readBack->kind, "from_the_future");
    EXPECT_FALSE(captureStateEventKindFromString(readBack->kind));
  });

  try {
    db->write([&](DatabaseConnection& c) { Moment(at, "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt).insert(c); });
    FAIL() << "a second moment with the same id was accepted";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.isConstraintViolation());
  }
  db->read([&](DatabaseConnection& c) { EXPECT_EQ(Moment::fetchOne(c, 5'000), full); });

  full.windowTitle = "Renamed";
  db->write([&](DatabaseConnection& c) { full.update(c); });
  db->read([&](DatabaseConnection& c) { EXPECT_EQ(Moment::fetchOne(c, 5'000)->windowTitle, "Renamed"); });
}

TEST(CoverageGrid, HourlyCoverage) {
  const int64_t day = 1'000 * CoverageGrid::hourNs;
  const int64_t h = CoverageGrid::hourNs;
  auto grid = CoverageGrid::hourlyCoverage({{day + h / 2, day + h + h / 2}}, day);
  EXPECT_DOUBLE_EQ(grid[0], 0.5);
  EXPECT_DOUBLE_EQ(grid[1], 0.5);
  for (int i = 2; i < 24; ++i) EXPECT_EQ(grid[i], 0.0);

  grid = CoverageGrid::hourlyCoverage({{day + 3 * h, day + 4 * h}, {day + 3 * h, day + 4 * h}}, day);
  EXPECT_DOUBLE_EQ(grid[3], 1.0);

  grid = CoverageGrid::hourlyCoverage({{day + 5 * h, day + 5 * h}, {day + 6 * h, day + 2 * h}}, day);
  for (double fraction : grid) EXPECT_EQ(fraction, 0.0);
  grid = CoverageGrid::hourlyCoverage({}, day);
  for (double fraction : grid) EXPECT_EQ(fraction, 0.0);
}

}  // namespace
}  // namespace orlume
