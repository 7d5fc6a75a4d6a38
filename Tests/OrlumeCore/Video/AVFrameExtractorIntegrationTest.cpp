// Which chunk and which frame the extractor picks, against real chunk files.
#include "OrlumeCore/Video/AVFrameExtractor.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <numeric>

#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::psnr;
using testing::syntheticScreen;
using testing::TemporaryDirectory;

constexpr int64_t kStart = 1'700'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;

class AVFrameExtractorIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
    fs::create_directories(dir / "runtime");
    std::array<uint8_t, 32> keyBytes{};
    keyBytes.fill(9);
    vault = std::make_shared<MediaVault>(SymmetricKey(keyBytes), dir / "runtime");
  }

  // One chunk of `seeds.size()` frames, 2 s apart, closed and recorded.
  void writeChunk(std::optional<int64_t> display, int64_t start, std::vector<uint32_t> seeds,
                  std::shared_ptr<const MediaVault> withVault = nullptr) {
    HEVCChunkWriter writer(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                           HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), 15,
                           withVault);
    for (size_t i = 0; i < seeds.size(); ++i) {
      const int64_t t = start + static_cast<int64_t>(i) * 2 * kSecond;
      writer.append({syntheticScreen(160, 100, seeds[i])}, display, {t, t - kStart + kSecond, 0, 1});
    }
    writer.finalize();
  }

  // Which seed the image shows, by best match among `seeds`; 0 for none.
  uint32_t seedOf(const std::shared_ptr<const PixelImage>& image, std::initializer_list<uint32_t> seeds) {
    if (!image) return 0;
    uint32_t best = 0;
    double bestScore = 0;
    for (const uint32_t seed : seeds) {
      const double score = psnr(*image, *syntheticScreen(160, 100, seed));
      if (score > bestScore) best = seed, bestScore = score;
    }
    return bestScore >= 30 ? best : 0;
  }

  static bool samePixels(const std::shared_ptr<const PixelImage>& a, const std::shared_ptr<const PixelImage>& b) {
    if (!a || !b) return a == b;
    if (a->width() != b->width() || a->height() != b->height()) return false;
    for (int64_t y = 0; y < a->height(); ++y) {
      if (std::memcmp(a->row(y), b->row(y), static_cast<size_t>(a->width()) * PixelImage::bytesPerPixel) != 0) return false;
    }
    return true;
  }

  static size_t filesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  void execute(const std::string& sql) {
    pool->write([&](DatabaseConnection& c) { c.executeScript(sql); });
  }

  TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool;
  std::shared_ptr<MediaVault> vault;
};

TEST_F(AVFrameExtractorIntegrationTest, PicksTheLatestLiveChunkOfTheDisplayThatCoversTheInstant) {
  writeChunk(1, kStart, {11, 12});                    // covers [0 s, 2 s]
  writeChunk(1, kStart + 10 * kSecond, {13, 14});     // covers [10 s, 12 s]
  writeChunk(std::nullopt, kStart + 1, {21, 22});     // no display
  AVFrameExtractor frames(dir.path(), pool, nullptr);
  const auto seed = [&](std::optional<int64_t> display, int64_t t) {
    return seedOf(frames.extract(FrameLocator(display, t)), {11, 12, 13, 14, 21, 22});
  };

  EXPECT_EQ(seed(1, kStart), 11u);                          // the chunk's start: its first frame
  EXPECT_EQ(seed(1, kStart + 2 * kSecond), 12u);            // its end still counts
  EXPECT_EQ(seed(1, kStart + 2 * kSecond + 1), 0u);         // a gap between chunks
  EXPECT_EQ(seed(1, kStart + 11 * kSecond), 13u);           // the earlier frame of the later chunk
  EXPECT_EQ(seed(1, kStart + 12 * kSecond + 1), 0u);        // past the latest chunk's end
  EXPECT_EQ(seed(std::nullopt, kStart + 2 * kSecond + 1), 22u);  // frames without display stay apart
  EXPECT_EQ(seed(2, kStart), 0u);

  // A chunk that never closed is the one that covers any later instant, but its last frame is
  // no later instant's picture: only a frame it holds at or after an instant is that instant's.
  execute("UPDATE video_chunk SET ended_wallclock = NULL, duration_ms = NULL WHERE id = " +
          std::to_string(kStart + 10 * kSecond));
  EXPECT_EQ(seed(1, kStart + 3600 * kSecond), 0u);
  EXPECT_EQ(seed(1, kStart + 11 * kSecond), 13u);
  EXPECT_EQ(seed(1, kStart + 12 * kSecond), 14u);

  // A tombstoned chunk is never used; the older live chunk is judged by its own end.
  execute("UPDATE video_chunk SET deleted_at = 1 WHERE id = " + std::to_string(kStart + 10 * kSecond));
  EXPECT_EQ(seed(1, kStart + 11 * kSecond), 0u);
  execute("UPDATE video_chunk SET ended_wallclock = " + std::to_string(kStart + 20 * kSecond) +
          " WHERE id = " + std::to_string(kStart));
  EXPECT_EQ(seed(1, kStart + 11 * kSecond), 12u);

  // A row whose file is gone has nothing to show.
  fs::remove(dir / "video" / ("screen-1-" + std::to_string(kStart) + ".mov"));
  EXPECT_EQ(seed(1, kStart), 0u);
}

// While a chunk is written its file holds whole fragments only: an instant past them (its frame
// still in the encoder, or counted as a repeat of the last written one) has no picture of its
// own yet, and an older frame of the chunk must not stand in for it. Once closed it shows.
TEST_F(AVFrameExtractorIntegrationTest, AnOpenChunkShowsAnInstantOnlyOnceItsOwnFrameIsWritten) {
  HEVCChunkWriter writer(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                         HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), 15);
  const std::vector<uint32_t> seeds = {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56};
  for (size_t i = 0; i < seeds.size(); ++i) {
    const int64_t t = kStart + static_cast<int64_t>(i) * 2 * kSecond;
    writer.append({syntheticScreen(160, 100, seeds[i])}, 3, {t, t - kStart + kSecond, 0, 1});
  }
  const int64_t last = kStart + 30 * kSecond;
  AVFrameExtractor frames(dir.path(), pool, nullptr);
  AVFrameExtractor played(dir.path(), pool, nullptr, AVFrameExtractor::Options{.keepChunkOpen = true});
  const auto seed = [&](AVFrameExtractor& from, int64_t t) {
    return seedOf(from.extract(FrameLocator(3, t)), {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56});
  };

  for (AVFrameExtractor* from : {&frames, &played}) {
    EXPECT_EQ(seed(*from, kStart + kSecond), 41u) << "a later frame is written: the earlier one is the instant's";
    EXPECT_EQ(seed(*from, last + 5 * kSecond), 0u) << "past what the file holds";
    EXPECT_EQ(seed(*from, last + 3600 * kSecond), 0u);
  }

  writer.finalize();
  execute("UPDATE video_chunk SET ended_wallclock = " + std::to_string(last + 5 * kSecond));
  for (AVFrameExtractor* from : {&frames, &played}) {
    EXPECT_EQ(seed(*from, last), 56u);
    EXPECT_EQ(seed(*from, last + 5 * kSecond), 56u) << "a repeat of the last frame, now known as one";
  }
}

TEST_F(AVFrameExtractorIntegrationTest, ReadsTheSealedTwinOfAPlainPath) {
  writeChunk(5, kStart, {31, 32}, vault);
  execute("UPDATE video_chunk SET file_path = 'video/screen-5-" + std::to_string(kStart) + ".mov'");
  AVFrameExtractor frames(dir.path(), pool, vault);
  EXPECT_EQ(seedOf(frames.extract(FrameLocator(5, kStart + 2 * kSecond)), {31, 32}), 32u);
  EXPECT_TRUE(fs::is_empty(dir / "runtime"));
}

TEST_F(AVFrameExtractorIntegrationTest, AKeptChunkIsReadForwardOnceAndAnswersAsAFreshReading) {
  std::vector<uint32_t> seeds(12);
  std::iota(seeds.begin(), seeds.end(), 101u);  // frames at 0, 2, ..., 22 s
  writeChunk(1, kStart, seeds);
  AVFrameExtractor fresh(dir.path(), pool, nullptr);
  AVFrameExtractor kept(dir.path(), pool, nullptr, AVFrameExtractor::Options{.keepChunkOpen = true});

  // Playing back: a request every second, so every frame but the last is asked for twice.
  // Some frames stay held (on screen, in a cache) while the others are let go of, and their
  // memory is written again: a held frame never changes.
  std::shared_ptr<const PixelImage> previous;
  std::map<int64_t, std::shared_ptr<const PixelImage>> held;
  for (int64_t s = 0; s <= 22; ++s) {
    const FrameLocator at(1, kStart + s * kSecond);
    const auto frame = kept.extract(at);
    ASSERT_TRUE(frame) << s;
    EXPECT_TRUE(samePixels(frame, fresh.extract(at))) << s;
    if (s % 6 == 0) held[s] = frame;
    if (s % 2 == 1) {
      EXPECT_EQ(frame, previous) << s;  // the frame already shown, not decoded again
    }
    previous = frame;
  }
  for (const auto& [s, frame] : held) {
    EXPECT_TRUE(samePixels(frame, fresh.extract(FrameLocator(1, kStart + s * kSecond)))) << s;
  }
  AVFrameExtractor::KeptStatistics played = kept.keptStatistics();
  EXPECT_EQ(played.opens, 1);
  EXPECT_EQ(played.decodedFrames, 12);  // each frame once: never back to a key frame
  EXPECT_LT(played.seeks, 12);

  // Behind the position, and between two frames behind it: the right frames still.
  for (const int64_t s : {5, 3, 0, 17, 16}) {
    const FrameLocator at(1, kStart + s * kSecond + 500'000'000);
    EXPECT_TRUE(samePixels(kept.extract(at), fresh.extract(at))) << s;
  }
  EXPECT_EQ(kept.keptStatistics().opens, 1);
  EXPECT_GT(kept.keptStatistics().seeks, played.seeks);

  // Past the chunk's last frame and before its first: as a fresh reading.
  for (const int64_t t : {kStart + 22 * kSecond + 1, kStart - 1}) {
    EXPECT_TRUE(samePixels(kept.extract(FrameLocator(1, t)), fresh.extract(FrameLocator(1, t))));
  }
  EXPECT_EQ(fresh.keptStatistics().opens, 0);
}

TEST_F(AVFrameExtractorIntegrationTest, AKeptSealedChunkIsDecryptedOnceAndItsCopyRemovedWhenLetGo) {
  writeChunk(5, kStart, {31, 32, 33}, vault);
  writeChunk(5, kStart + 10 * kSecond, {34, 35}, vault);
  {
    AVFrameExtractor frames(dir.path(), pool, vault, AVFrameExtractor::Options{.keepChunkOpen = true});
    for (const int64_t s : {0, 1, 2, 3, 4}) {
      EXPECT_EQ(seedOf(frames.extract(FrameLocator(5, kStart + s * kSecond)), {31, 32, 33}), 31u + s / 2) << s;
      EXPECT_EQ(filesIn(dir / "runtime"), 1u);  // the one decrypted copy, while it is read
    }
    EXPECT_EQ(frames.keptStatistics().opens, 1);

    // Another chunk replaces the copy; releasing removes it; a later request decrypts again.
    EXPECT_EQ(seedOf(frames.extract(FrameLocator(5, kStart + 12 * kSecond)), {34, 35}), 35u);
    EXPECT_EQ(filesIn(dir / "runtime"), 1u);
    frames.release();
    EXPECT_EQ(filesIn(dir / "runtime"), 0u);
    EXPECT_EQ(seedOf(frames.extract(FrameLocator(5, kStart)), {31, 32, 33}), 31u);
    EXPECT_EQ(frames.keptStatistics().opens, 3);
    EXPECT_EQ(filesIn(dir / "runtime"), 1u);
  }
  EXPECT_EQ(filesIn(dir / "runtime"), 0u);  // nor after the extractor is gone
}

TEST_F(AVFrameExtractorIntegrationTest, AKeptChunkWhoseFileIsReplacedIsReadAfresh) {
  writeChunk(1, kStart, {41, 42});
  AVFrameExtractor frames(dir.path(), pool, nullptr, AVFrameExtractor::Options{.keepChunkOpen = true});
  EXPECT_EQ(seedOf(frames.extract(FrameLocator(1, kStart + 2 * kSecond)), {41, 42, 43, 44}), 42u);

  // The chunk rewritten in place (as scrubbing a frame does) with other pictures.
  const fs::path file = dir / "video" / ("screen-1-" + std::to_string(kStart) + ".mov");
  const fs::path original = dir / "original.mov";
  fs::rename(file, original);
  execute("DELETE FROM video_chunk");
  writeChunk(1, kStart, {43, 44, 43});
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(seedOf(frames.extract(FrameLocator(1, kStart + 2 * kSecond)), {41, 42, 43, 44}), 44u);
  EXPECT_EQ(frames.keptStatistics().opens, 2);
}

}  // namespace
}  // namespace orlume
