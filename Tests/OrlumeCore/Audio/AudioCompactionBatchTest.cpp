#include "OrlumeCore/Audio/AudioCompactionBatch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

constexpr int64_t kMinute = 60'000'000'000;
constexpr int64_t kNow = 1'800'000'000'000'000'000;

// Batches over a real database with a stand-in transcoder that writes "<stem>.m4a" of a fixed
// size and can fail or act behind the batch's back.
class AudioCompactionBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "audio");
    pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  }

  void add(int64_t id, const std::string& path, bool transcribed, int64_t endedAgo,
           std::optional<int64_t> deletedAt = std::nullopt) {
    std::ofstream(dir / path) << std::string(1000, 'p');
    AudioSegment row(CaptureInstant{id, 1, 0, 1}, AudioSourceKind::system, path, 48000, 2);
    row.endedWallclock = kNow - endedAgo;
    row.transcribed = transcribed;
    row.deletedAt = deletedAt;
    pool->write([&](DatabaseConnection& c) { row.insert(c); });
  }
  std::optional<std::string> path(int64_t id) {
    return pool->read([&](DatabaseConnection& c) { return AudioSegment::fetchOne(c, id)->filePath; });
  }

  AudioCompaction::BatchResult batch(int64_t limit, AudioBacklog::Mode mode, int64_t maxAge) {
    AudioCompaction::BatchOptions options;
    options.limit = limit;
    options.mode = mode;
    options.pcmMaxAgeNanos = maxAge;
    options.now = [] { return kNow; };
    options.log = [this](std::string_view line) { log.emplace_back(line); };
    options.compact = [this](const std::string& relativePath, const fs::path& base, const MediaVault*, double rate,
                             int64_t bitRate) {
      EXPECT_EQ(rate, 24000.0);
      EXPECT_EQ(bitRate, 48000);
      compacted.push_back(relativePath);
      if (failing.count(relativePath) != 0) throw std::runtime_error("cannot read the audio");
      const std::string newPath = relativePath.substr(0, relativePath.find('.')) + ".m4a";
      std::ofstream(base / newPath) << std::string(100, 'a');
      if (beforeAdopt) beforeAdopt(relativePath);
      return AudioCompactor::Result{newPath, base / relativePath, 1000, 100};
    };
    return AudioCompaction::compactAudioBatch(pool, dir.path(), nullptr, options);
  }

  TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool;
  std::vector<std::string> log;
  std::vector<std::string> compacted;
  std::set<std::string> failing;
  std::function<void(const std::string&)> beforeAdopt;
};

TEST_F(AudioCompactionBatchTest, TakesTheOldestCandidatesAndSkipsNonPCMAndDeletedRows) {
  add(1, "audio/system-1.caf", true, 3 * kMinute);
  add(2, "audio/system-2.caf.enc", true, 9 * kMinute);
  add(3, "audio/system-3.caf", true, 6 * kMinute);
  add(4, "audio/system-4.m4a", true, 20 * kMinute);
  add(5, "audio/system-5.caf", true, 30 * kMinute, 1);
  add(6, "audio/system-6.caf", false, 30 * kMinute);

  EXPECT_EQ(batch(2, AudioBacklog::Mode::transcribed, 0), (AudioCompaction::BatchResult{2, 2000, 200}));
  EXPECT_EQ(compacted, (std::vector<std::string>{"audio/system-2.caf.enc", "audio/system-3.caf"}));
  EXPECT_EQ(path(2), "audio/system-2.m4a");
  EXPECT_FALSE(fs::exists(dir / "audio/system-2.caf.enc"));
  // The third eligible one waits for the next pass; then nothing is left, and nothing is logged.
  EXPECT_EQ(batch(2, AudioBacklog::Mode::transcribed, 0).count, 1);
  EXPECT_EQ(batch(2, AudioBacklog::Mode::transcribed, 0), AudioCompaction::BatchResult{});
  EXPECT_TRUE(log.empty());
}

TEST_F(AudioCompactionBatchTest, TheValveTakesUntranscribedSegmentsFromFifteenMinutesOn) {
  add(1, "audio/mic-1.caf", false, 14 * kMinute);
  add(2, "audio/mic-2.caf", false, 15 * kMinute);
  add(3, "audio/mic-3.caf", true, 60 * kMinute);
  EXPECT_EQ(batch(2, AudioBacklog::Mode::untranscribedAged, 15 * kMinute).count, 1);
  EXPECT_EQ(compacted, std::vector<std::string>{"audio/mic-2.caf"});
}

TEST_F(AudioCompactionBatchTest, AFailedSegmentIsLoggedAndLeftWhileTheBatchGoesOn) {
  add(1, "audio/mic-1.caf", true, 9 * kMinute);
  add(2, "audio/mic-2.caf", true, 8 * kMinute);
  failing.insert("audio/mic-1.caf");
  EXPECT_EQ(batch(2, AudioBacklog::Mode::transcribed, 0).count, 1);
  EXPECT_EQ(log, std::vector<std::string>{"compact: #1 failed \u2014 cannot read the audio"});
  EXPECT_EQ(path(1), "audio/mic-1.caf");
  EXPECT_TRUE(fs::exists(dir / "audio/mic-1.caf"));
  EXPECT_EQ(path(2), "audio/mic-2.m4a");
}

TEST_F(AudioCompactionBatchTest, ARowDeletedOrReplacedDuringTheTranscodeKeepsItsStateAndTheNewFileGoes) {
  add(1, "audio/mic-1.caf", true, 9 * kMinute);
  add(2, "audio/mic-2.caf", true, 8 * kMinute);
  beforeAdopt = [this](const std::string& relativePath) {
    pool->write([&](DatabaseConnection& c) {
      if (relativePath == "audio/mic-1.caf") c.execute("UPDATE audio_segment SET deleted_at = 5 WHERE id = 1");
      if (relativePath == "audio/mic-2.caf") c.execute("UPDATE audio_segment SET file_path = 'audio/x.m4a' WHERE id = 2");
    });
  };
  EXPECT_EQ(batch(2, AudioBacklog::Mode::transcribed, 0), AudioCompaction::BatchResult{});
  EXPECT_EQ(path(1), "audio/mic-1.caf");
  EXPECT_EQ(path(2), "audio/x.m4a");
  EXPECT_FALSE(fs::exists(dir / "audio/mic-1.m4a"));
  EXPECT_FALSE(fs::exists(dir / "audio/mic-2.m4a"));
  // The old files belong to whoever changed the rows.
  EXPECT_TRUE(fs::exists(dir / "audio/mic-1.caf"));
  EXPECT_TRUE(fs::exists(dir / "audio/mic-2.caf"));
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(AudioCompactionBatchTest, AnUnreadableDatabaseGivesAnEmptyBatch) {
  pool->write([](DatabaseConnection& c) { c.executeScript("DROP TABLE audio_segment"); });
  EXPECT_EQ(batch(2, AudioBacklog::Mode::both, 15 * kMinute), AudioCompaction::BatchResult{});
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace orlume
