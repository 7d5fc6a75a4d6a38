#include <gtest/gtest.h>

#include "OrlumeCore/Audio/DatabaseAudioGapSink.hpp"
#include "OrlumeCore/Audio/DatabaseAudioSegmentSink.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

class AudioSinksTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  CaptureInstant stamp{1'700'000'000'000'000'000, 77, 3600, 5};

  std::vector<CaptureStateEvent> events() {
    return pool->read([](DatabaseConnection& c) { return CaptureStateEvent::fetchAll(c); });
  }
  std::vector<AudioSegment> segments() {
    return pool->read([](DatabaseConnection& c) { return AudioSegment::fetchAll(c); });
  }
};

TEST_F(AudioSinksTest, TheGapSinkWritesOneEventPerReportAndDropsAClashSilently) {
  DatabaseAudioGapSink sink(pool, [this] { return stamp; });
  sink.record(CaptureStateEvent::Kind::audioFailed, "start failed: busy");
  sink.record(CaptureStateEvent::Kind::audioStarted, std::nullopt);  // same nanosecond: dropped
  stamp.wallclockNanos += 1;
  sink.record(CaptureStateEvent::Kind::audioStarted, std::nullopt);

  const auto rows = events();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], CaptureStateEvent(CaptureInstant{1'700'000'000'000'000'000, 77, 3600, 5},
                                       CaptureStateEvent::Kind::audioFailed, "start failed: busy"));
  EXPECT_EQ(rows[1].kind, "audio_started");
  EXPECT_EQ(rows[1].detail, std::nullopt);
}

TEST_F(AudioSinksTest, TheGapSinkSwallowsAFailedWrite) {
  pool->write([](DatabaseConnection& c) { c.execute("DROP TABLE capture_state_event"); });
  DatabaseAudioGapSink sink(pool, [this] { return stamp; });
  EXPECT_NO_THROW(sink.record(CaptureStateEvent::Kind::audioStopped, "stopped cleanly"));
}

TEST_F(AudioSinksTest, TheSegmentSinkInsertsAndAnswersWhyADuplicateWasNotWritten) {
  DatabaseAudioSegmentSink sink(pool);
  const AudioSegment first(stamp, AudioSourceKind::system, "audio/system-1.caf", 48'000, 2);
  EXPECT_EQ(sink.persist(first), std::nullopt);

  const AudioSegment clash(stamp, AudioSourceKind::microphone, "audio/mic-1.caf", 16'000, 1);
  const auto error = sink.persist(clash);
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->empty());
  EXPECT_EQ(segments(), std::vector{first});
}

}  // namespace
}  // namespace orlume
