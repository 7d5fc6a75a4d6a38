#include "OrlumeCore/Capture/CaptureCoordinator.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Capture/DatabaseCaptureEventSink.hpp"
#include "OrlumeCore/Capture/DisplayRegistry.hpp"
#include "OrlumeCore/Jobs/Job.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/InMemoryFrameGrabber.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using SkipReason = CaptureDecision::SkipReason;
using Outcome = CaptureCoordinator::Outcome;

class CountingRetentionWriter final : public VideoRetentionWriter {
 public:
  void append(const FramePixels&, std::optional<int64_t>, const CaptureInstant&) override { ++appends; }
  void finalize() override { ++finalizes; }
  void closeDue(int64_t) override {}
  int appends = 0;
  int finalizes = 0;
};

const CaptureSignals kCapture{};
const CaptureSignals kLocked{true, false, false, false, std::nullopt};
const CaptureContext kEditor{"org.gnome.TextEditor", "Text Editor", "notes.txt", "https://not.stored.example",
                             std::nullopt, false, {}};

class CaptureCoordinatorTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::shared_ptr<testing::InMemoryFrameGrabber> grabber = std::make_shared<testing::InMemoryFrameGrabber>();
  std::shared_ptr<FrameBuffer> buffer = std::make_shared<FrameBuffer>();
  JobQueue::Config queueConfig = JobQueue::Config::defaults();
  int64_t nextNanos = 1'700'000'000'000'000'000;

  std::unique_ptr<CaptureCoordinator> coordinator(std::shared_ptr<VideoRetentionWriter> retention = nullptr) {
    auto sink = std::make_shared<DatabaseCaptureEventSink>(pool, [this] { return CaptureInstant{++eventNanos, 1, 0, 0}; });
    auto orchestrator = std::make_shared<CaptureOrchestrator>([] { return Verdict::proceed(); }, sink);
    auto queue = std::make_shared<JobQueue>(pool, queueConfig);
    return std::make_unique<CaptureCoordinator>(orchestrator, grabber, buffer, pool, queue, std::move(retention),
                                                [this] { return CaptureInstant{nextNanos, 555, 7200, 42}; });
  }

  std::vector<Moment> moments() { return pool->read([](DatabaseConnection& c) { return Moment::fetchAll(c); }); }
  std::vector<Job> jobs() {
    return pool->read([](DatabaseConnection& c) {
      std::vector<Job> all;
      c.forEach("SELECT * FROM job ORDER BY id", [&](Statement& row) { all.push_back(Job::fromRow(row)); });
      return all;
    });
  }

  int64_t eventNanos = 0;
};

TEST_F(CaptureCoordinatorTest, ASkipWritesAndParksNothing) {
  auto c = coordinator();
  EXPECT_EQ(c->handle(CaptureTrigger::windowChanged, kLocked, kEditor, 3, std::nullopt, std::vector{OCRLine("x", 1)}),
            Outcome::skipped(SkipReason::screenLocked));
  EXPECT_TRUE(grabber->requests().empty());
  EXPECT_TRUE(moments().empty());
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(buffer->count(), 0u);
}

TEST_F(CaptureCoordinatorTest, ACaptureWritesTheMomentParksTheFrameAndEnqueuesOCR) {
  auto c = coordinator();
  const std::vector<OCRLine> lines = {OCRLine("Hello", 1.0f), OCRLine("World", 1.0f)};
  const Outcome outcome = c->handle(CaptureTrigger::windowChanged, kCapture, kEditor, 3, std::nullopt, lines);

  const FrameLocator locator(std::nullopt, nextNanos);
  EXPECT_EQ(outcome, Outcome::captured(nextNanos, locator));
  EXPECT_EQ(grabber->requests(), std::vector<uint32_t>{3});

  const auto rows = moments();
  ASSERT_EQ(rows.size(), 1u);
  const Moment& m = rows[0];
  EXPECT_EQ(m.id, nextNanos);
  EXPECT_EQ(m.capturedWallclock, nextNanos);
  EXPECT_EQ(m.capturedMonotonic, 555);
  EXPECT_EQ(m.tzOffset, 7200);
  EXPECT_EQ(m.bootSession, 42);
  EXPECT_EQ(m.appBundleId, "org.gnome.TextEditor");
  EXPECT_EQ(m.appName, "Text Editor");
  EXPECT_EQ(m.windowTitle, "notes.txt");
  EXPECT_FALSE(m.displayId.has_value());
  EXPECT_EQ(m.frameLocator, "v1;display:-;t:" + std::to_string(nextNanos));
  EXPECT_FALSE(m.deletedAt || m.tombstoneReason);

  const auto queued = jobs();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].type, "ocr");
  EXPECT_EQ(queued[0].payload, std::to_string(nextNanos));
  EXPECT_EQ(queued[0].idempotencyKey, "ocr:" + std::to_string(nextNanos));
  EXPECT_EQ(queued[0].priority, 0);
  EXPECT_EQ(queued[0].maxAttempts, 5);

  EXPECT_TRUE(buffer->contains(nextNanos));
  EXPECT_EQ(buffer->takeAXText(nextNanos), lines);
}

TEST_F(CaptureCoordinatorTest, UsesThePreGrabbedFrameAndTheResolvedDisplay) {
  DisplayRegistry registry(pool);
  const int64_t displayId = registry.resolve(DisplayInfo("uuid:LEFT", 3));
  CaptureContext context = kEditor;
  context.displayId = displayId;
  const FramePixels probe{PixelImage::filled(4, 4, 1, 2, 3)};

  auto c = coordinator();
  const Outcome outcome = c->handle(CaptureTrigger::contentChanged, kCapture, context, 3, probe, std::vector<OCRLine>{});
  EXPECT_EQ(outcome, Outcome::captured(nextNanos, FrameLocator(displayId, nextNanos)));
  EXPECT_TRUE(grabber->requests().empty());
  EXPECT_EQ(buffer->take(nextNanos)->image, probe.image);
  EXPECT_FALSE(buffer->takeAXText(nextNanos).has_value()) << "an empty list is not parked";
  EXPECT_EQ(moments()[0].displayId, displayId);
  EXPECT_EQ(moments()[0].frameLocator, "v1;display:" + std::to_string(displayId) + ";t:" + std::to_string(nextNanos));
}

TEST_F(CaptureCoordinatorTest, FailuresLeaveNothingHalfDone) {
  auto c = coordinator();
  grabber->failWith = "display is gone";
  EXPECT_THROW(c->handle(CaptureTrigger::windowChanged, kCapture, kEditor, 3, std::nullopt, std::nullopt),
               std::runtime_error);
  EXPECT_TRUE(moments().empty());
  grabber->failWith.reset();

  ASSERT_TRUE(c->handle(CaptureTrigger::windowChanged, kCapture, kEditor, 3, std::nullopt, std::nullopt).isCaptured());
  ASSERT_TRUE(buffer->take(nextNanos).has_value());
  // The same nanosecond again: the moment insert fails on its id; nothing is parked or queued.
  EXPECT_THROW(c->handle(CaptureTrigger::windowChanged, kCapture, kEditor, 3, std::nullopt, std::vector{OCRLine("a", 1)}),
               std::exception);
  EXPECT_EQ(buffer->count(), 0u);
  EXPECT_FALSE(buffer->takeAXText(nextNanos).has_value());
  EXPECT_EQ(jobs().size(), 1u);
}

TEST_F(CaptureCoordinatorTest, AFrameWhoseJobFailsToEnqueueLeavesTheBufferAtOnce) {
  auto c = coordinator();
  pool->write([](DatabaseConnection& db) {
    db.executeScript("CREATE TRIGGER refuse_jobs BEFORE INSERT ON job BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  });
  EXPECT_THROW(c->handle(CaptureTrigger::windowChanged, kCapture, kEditor, 3, std::nullopt, std::vector{OCRLine("a", 1)}),
               std::exception);
  EXPECT_EQ(moments().size(), 1u) << "the moment row stays";
  EXPECT_EQ(buffer->count(), 0u);
  EXPECT_FALSE(buffer->takeAXText(nextNanos).has_value());
}

TEST_F(CaptureCoordinatorTest, ABackPressureRefusalStillCapturesButDropsTheFrame) {
  queueConfig.maxPending = 0;
  auto c = coordinator();
  EXPECT_EQ(c->handle(CaptureTrigger::windowChanged, kCapture, kEditor, 3, std::nullopt, std::nullopt),
            Outcome::captured(nextNanos, FrameLocator(std::nullopt, nextNanos)));
  EXPECT_EQ(moments().size(), 1u);
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(buffer->count(), 0u);
}

TEST_F(CaptureCoordinatorTest, SkipsAreRecordedPerDisplayThroughTheOrchestrator) {
  auto c = coordinator();
  const CaptureSignals duplicate{false, false, false, true, std::nullopt};
  for (int cycle = 0; cycle < 3; ++cycle) {
    ++nextNanos;
    ASSERT_TRUE(c->handle(CaptureTrigger::contentChanged, kCapture, kEditor, 1, std::nullopt, std::nullopt).isCaptured());
    ASSERT_FALSE(c->handle(CaptureTrigger::contentChanged, duplicate, kEditor, 2, std::nullopt, std::nullopt).isCaptured());
  }
  const auto events = pool->read([](DatabaseConnection& db) { return CaptureStateEvent::fetchAll(db); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "duplicate_frame");
  EXPECT_EQ(moments().size(), 3u);
}

TEST_F(CaptureCoordinatorTest, FinalizeRetentionClosesTheWriterWhenThereIsOne) {
  coordinator()->finalizeRetention();  // no writer: returns at once
  auto writer = std::make_shared<CountingRetentionWriter>();
  auto c = coordinator(writer);
  c->finalizeRetention();
  EXPECT_EQ(writer->finalizes, 1);
  EXPECT_EQ(writer->appends, 0);
}

TEST(CaptureOutcome, EqualityComparesWhatTheCaseCarries) {
  EXPECT_EQ(Outcome::captured(1, FrameLocator(2, 1)), Outcome::captured(1, FrameLocator(2, 1)));
  EXPECT_NE(Outcome::captured(1, FrameLocator(2, 1)), Outcome::captured(1, FrameLocator(std::nullopt, 1)));
  EXPECT_NE(Outcome::captured(1, FrameLocator(2, 1)), Outcome::skipped(SkipReason::idle));
  EXPECT_EQ(Outcome::skipped(SkipReason::idle), Outcome::skipped(SkipReason::idle));
  EXPECT_NE(Outcome::skipped(SkipReason::idle), Outcome::skipped(SkipReason::duplicateFrame));
}

}  // namespace
}  // namespace orlume
