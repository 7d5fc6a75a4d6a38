// Which chunk and which frame the extractor picks, against real chunk files.
#include "OrlumeCore/Video/AVFrameExtractor.hpp"

#include <gtest/gtest.h>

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

  // A chunk that never closed covers any later instant.
  execute("UPDATE video_chunk SET ended_wallclock = NULL, duration_ms = NULL WHERE id = " +
          std::to_string(kStart + 10 * kSecond));
  EXPECT_EQ(seed(1, kStart + 3600 * kSecond), 14u);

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

TEST_F(AVFrameExtractorIntegrationTest, ReadsTheSealedTwinOfAPlainPath) {
  writeChunk(5, kStart, {31, 32}, vault);
  execute("UPDATE video_chunk SET file_path = 'video/screen-5-" + std::to_string(kStart) + ".mov'");
  AVFrameExtractor frames(dir.path(), pool, vault);
  EXPECT_EQ(seedOf(frames.extract(FrameLocator(5, kStart + 2 * kSecond)), {31, 32}), 32u);
  EXPECT_TRUE(fs::is_empty(dir / "runtime"));
}

}  // namespace
}  // namespace orlume
