#include "OrlumeCore/Audio/AudioSegment.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"
#include "OrlumeCore/Audio/AudioSegmentInfo.hpp"
#include "OrlumeCore/Audio/AudioSourceKind.hpp"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

TEST(AudioSourceKindTest, OnlyTheTwoWordsAreKinds) {
  EXPECT_EQ(allAudioSourceKinds(), (std::vector{AudioSourceKind::system, AudioSourceKind::microphone}));
  EXPECT_EQ(toString(AudioSourceKind::system), "system");
  EXPECT_EQ(toString(AudioSourceKind::microphone), "microphone");
  EXPECT_EQ(audioSourceKindFromString("microphone"), AudioSourceKind::microphone);
  EXPECT_EQ(audioSourceKindFromString("system"), AudioSourceKind::system);
  for (const char* word : {"mic", "System", "", "microphone "}) {
    EXPECT_EQ(audioSourceKindFromString(word), std::nullopt) << word;
  }
}

TEST(AudioSegmentInfoTest, EqualityComparesEveryFieldWhileTheIdIsTheInstantAlone) {
  const CaptureInstant at{1'700'000'000'123'456'789, 5, 3600, 9};
  const AudioSegmentInfo a(at, "/a/mic-1.caf", 48'000, 1);
  const AudioSegmentInfo b(at, "/a/mic-1.caf", 44'100, 1);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.id(), b.id());
  EXPECT_EQ(a.id(), at.wallclockNanos);
  EXPECT_EQ(a, AudioSegmentInfo(at, "/a/mic-1.caf", 48'000, 1));
}

TEST(AudioSegmentFileNameTest, NamesOfEveryStage) {
  const int64_t n = 1'700'000'000'123'456'789;
  EXPECT_EQ(AudioSegmentFileName::recording(AudioSourceKind::microphone, n), "mic-1700000000123456789.caf");
  EXPECT_EQ(AudioSegmentFileName::recording(AudioSourceKind::system, 7), "system-7.caf");
  EXPECT_EQ(AudioSegmentFileName::sealed("mic-7.caf"), "mic-7.caf.enc");
  EXPECT_EQ(AudioSegmentFileName::storedPath("audio", "mic-7.caf.enc"), "audio/mic-7.caf.enc");

  const struct {
    const char* stored;
    const char* compacted;
  } cases[] = {
      {"mic-7.caf", "mic-7.m4a"},
      {"mic-7.caf.enc", "mic-7.m4a"},
      {"system-7.caf.enc", "system-7.m4a"},
      {"system-7.m4a.enc", "system-7.m4a"},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioSegmentFileName::compacted(c.stored), c.compacted) << c.stored;
}

class AudioSegmentStoreTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  const CaptureInstant at{1'700'000'000'123'456'789, 42'000, -18'000, 1'699'990'000};
};

TEST_F(AudioSegmentStoreTest, AFreshRecordStoresNullsForWhatIsNotKnownYet) {
  const std::string name = AudioSegmentFileName::recording(AudioSourceKind::microphone, at.wallclockNanos);
  const AudioSegment segment(at, AudioSourceKind::microphone,
                             AudioSegmentFileName::storedPath("audio", AudioSegmentFileName::sealed(name)), 48'000, 2);
  pool->write([&](DatabaseConnection& c) { segment.insert(c); });

  pool->read([&](DatabaseConnection& c) {
    Statement row = c.prepare(
        "SELECT id, source, captured_monotonic, captured_wallclock, tz_offset, boot_session, file_path, "
        "ended_wallclock IS NULL, duration_ms IS NULL, deleted_at IS NULL, transcribed, diarized, sample_rate, "
        "channels FROM audio_segment");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.get<int64_t>(0), at.wallclockNanos);
    EXPECT_EQ(row.get<std::string>(1), "microphone");
    EXPECT_EQ(row.get<int64_t>(2), 42'000);
    EXPECT_EQ(row.get<int64_t>(3), at.wallclockNanos);
    EXPECT_EQ(row.get<int64_t>(4), -18'000);
    EXPECT_EQ(row.get<int64_t>(5), 1'699'990'000);
    EXPECT_EQ(row.get<std::string>(6), "audio/mic-1700000000123456789.caf.enc");
    for (int nullColumn : {7, 8, 9}) EXPECT_TRUE(row.get<bool>(nullColumn)) << nullColumn;
    EXPECT_FALSE(row.get<bool>(10));
    EXPECT_FALSE(row.get<bool>(11));
    EXPECT_EQ(row.get<int64_t>(12), 48'000);
    EXPECT_EQ(row.get<int64_t>(13), 2);
  });
}

TEST_F(AudioSegmentStoreTest, EveryFieldReadsBackUnchanged) {
  AudioSegment segment(at, AudioSourceKind::system, std::nullopt, std::nullopt, std::nullopt);
  segment.endedWallclock = at.wallclockNanos + 180'000'000'000;
  segment.durationMs = 180'000;
  segment.transcribed = true;
  segment.diarized = true;
  segment.deletedAt = at.wallclockNanos + 1;
  pool->write([&](DatabaseConnection& c) { segment.insert(c); });
  EXPECT_EQ(pool->read([&](DatabaseConnection& c) { return AudioSegment::fetchOne(c, segment.id); }), segment);
  EXPECT_EQ(pool->read([&](DatabaseConnection& c) { return AudioSegment::fetchOne(c, segment.id + 1); }),
            std::nullopt);
}

TEST_F(AudioSegmentStoreTest, ASecondInsertWithTheSameIdFailsAndLeavesTheFirstRow) {
  const AudioSegment first(at, AudioSourceKind::microphone, "audio/first.caf", 48'000, 1);
  AudioSegment second(at, AudioSourceKind::system, "audio/second.caf", 44'100, 2);
  pool->write([&](DatabaseConnection& c) { first.insert(c); });
  try {
    pool->write([&](DatabaseConnection& c) { second.insert(c); });
    FAIL() << "the duplicate insert succeeded";
  } catch (const DatabaseError& e) {
    EXPECT_TRUE(e.isConstraintViolation());
  }
  EXPECT_EQ(pool->read([](DatabaseConnection& c) { return AudioSegment::fetchAll(c); }), std::vector{first});
}

}  // namespace
}  // namespace orlume
