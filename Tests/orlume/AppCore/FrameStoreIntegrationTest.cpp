// Frames read back from real sealed video chunks through the frame store, the thumbnail and the
// hover card: the frame at an instant, none in a gap or for a chunk that retention removed, the
// cache serving the second look-up, and no decrypted copy left behind.
#include <gtest/gtest.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Video/AVFrameExtractor.hpp"
#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlume/AppCore/BrowseTexts.hpp"
#include "orlume/AppCore/FrameThumbnailModel.hpp"
#include "orlume/AppCore/HoverPreviewModel.hpp"
#include "orlume/ManualExecutor.hpp"

namespace orlume::app {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kStart = 1'772'452'800'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;

class FrameStoreIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path database = dir / OrlumeStore::databaseFilename;
    auto writer = OrlumeStore::openWriter(database, std::nullopt);
    fs::create_directories(dir / "runtime");
    std::array<uint8_t, 32> keyBytes{};
    keyBytes.fill(7);
    vault = std::make_shared<MediaVault>(SymmetricKey(keyBytes), dir / "runtime");
    // Display 1: frames of seeds 11, 12, 13 two seconds apart; a later chunk, removed by retention.
    write(writer, kStart, {11, 12, 13});
    write(writer, kStart + 100 * kSecond, {21});
    writer->write([](DatabaseConnection& db) {
      db.execute("UPDATE video_chunk SET deleted_at = 1, tombstone_reason = 'retention' WHERE captured_wallclock = ?",
                 kStart + 100 * kSecond);
    });
    writer.reset();
    frames = std::make_shared<FrameStore>(
        std::make_shared<AVFrameExtractor>(dir.path(), OrlumeStore::openReader(database, std::nullopt), vault), executor);
  }
  void write(const std::shared_ptr<DatabasePool>& pool, int64_t start, std::vector<uint32_t> seeds) {
    HEVCChunkWriter writer(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                           HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), 15, vault);
    for (size_t i = 0; i < seeds.size(); ++i) {
      const int64_t t = start + static_cast<int64_t>(i) * 2 * kSecond;
      writer.append({testing::syntheticScreen(160, 100, seeds[i])}, 1, {t, t - kStart + kSecond, 0, 1});
    }
    writer.finalize();
  }
  static bool shows(const std::shared_ptr<const PixelImage>& image, uint32_t seed) {
    return image && testing::psnr(*image, *testing::syntheticScreen(160, 100, seed)) >= 30;
  }
  bool noCopiesLeft() const {
    for (const auto& entry : fs::directory_iterator(dir / "runtime")) {
      if (entry.path().filename().string().starts_with(MediaVault::temporaryPrefix)) return false;
    }
    return true;
  }

  testing::TemporaryDirectory dir;
  std::shared_ptr<MediaVault> vault;
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  std::shared_ptr<FrameStore> frames;
};

TEST_F(FrameStoreIntegrationTest, ThumbnailsShowTheSealedFrameOfTheirInstantAndNothingInAGapOrAgedOut) {
  FrameThumbnailModel thumbnail(frames);
  const std::pair<int64_t, std::optional<uint32_t>> cases[] = {
      {kStart + 2 * kSecond, 12u},
      {kStart + 4 * kSecond, 13u},
      {kStart + 3 * kSecond, 12u},            // the latest frame at or before the instant
      {kStart + 50 * kSecond, std::nullopt},  // a gap between chunks
      {kStart + 100 * kSecond, std::nullopt}, // removed by retention
  };
  for (const auto& [t, seed] : cases) {
    SCOPED_TRACE((t - kStart) / kSecond);
    thumbnail.setLocator(FrameLocator(1, t).encoded());
    executor->drain();
    if (seed) {
      EXPECT_EQ(thumbnail.loadState(), FrameThumbnailModel::LoadState::loaded);
      EXPECT_TRUE(shows(thumbnail.image(), *seed));
    } else {
      EXPECT_EQ(thumbnail.loadState(), FrameThumbnailModel::LoadState::unavailable);
    }
  }
  EXPECT_EQ(frames->cachedCount(), 3u);
  EXPECT_TRUE(noCopiesLeft());
}

// The peek names a frame whose recording is still being written as the moment window does, not as
// one lost to a gap or cleaned up; a gap is still called one.
TEST_F(FrameStoreIntegrationTest, APeekAtAFrameStillBeingWrittenSaysWhenItShows) {
  const int64_t openStart = kStart + 200 * kSecond;
  auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  HEVCChunkWriter writer(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                         HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), 15, vault);
  for (int64_t i = 0; i < 3; ++i) {
    const int64_t t = openStart + i * 2 * kSecond;
    writer.append({testing::syntheticScreen(160, 100, static_cast<uint32_t>(31 + i))}, 1,
                  {t, t - kStart + kSecond, 0, 1});
  }
  const int64_t readAt = openStart + 30 * kSecond;
  FrameThumbnailModel thumbnail(frames, [readAt] { return readAt; });

  thumbnail.setLocator(FrameLocator(1, openStart + 20 * kSecond).encoded());
  executor->drain();
  EXPECT_EQ(thumbnail.loadState(), FrameThumbnailModel::LoadState::unavailable);
  EXPECT_EQ(thumbnail.unavailableText(),
            BrowseTexts::openVideoMessage(HEVCChunkWriter::latestCloseNanos(openStart), readAt));
  EXPECT_NE(thumbnail.unavailableText().find("still being written"), std::string::npos) << thumbnail.unavailableText();

  thumbnail.setLocator(FrameLocator(1, kStart + 50 * kSecond).encoded());
  executor->drain();
  EXPECT_EQ(thumbnail.unavailableText(), "no frame retained for this moment (gap or cleaned up)");
  writer.finalize();
}

TEST_F(FrameStoreIntegrationTest, TheHoverCardShowsTheFrameUnderARestingPointer) {
  HoverPreviewModel hover(executor);
  hover.move(10, kStart + 4 * kSecond, 1, frames, 0);
  executor->advanceMs(HoverPreviewModel::debounceMs);
  executor->drain();
  EXPECT_TRUE(shows(hover.state().image, 13));
  EXPECT_FALSE(hover.state().loading);
  EXPECT_EQ(frames->cachedCount(), 0u);  // hovering never fills the cache
  EXPECT_TRUE(noCopiesLeft());
}

}  // namespace
}  // namespace orlume::app
