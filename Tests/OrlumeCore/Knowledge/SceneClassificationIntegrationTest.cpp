// Scene jobs end to end against real media: frames drawn by the test are encoded into a sealed
// HEVC chunk, the moments pointing at them are swept into jobs, and the worker reads each frame
// back through the media vault and classifies it with the product's classifier.
#include <gtest/gtest.h>

#include <filesystem>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Knowledge/SceneClassificationEnqueuer.hpp"
#include "OrlumeCore/Knowledge/SceneClassificationJobHandler.hpp"
#include "OrlumeCore/Knowledge/SceneClassificationPayload.hpp"
#include "OrlumeCore/Knowledge/VisionSceneClassifier.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Video/AVFrameExtractor.hpp"
#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/SceneScreens.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kStart = 1'700'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kDisplay = 1;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

TEST(SceneClassificationIntegrationTest, FramesOfASealedChunkGetTheirKindOnceEach) {
  testing::TemporaryDirectory dir;
  auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  fs::create_directories(dir / "runtime");
  std::array<uint8_t, 32> keyBytes{};
  keyBytes.fill(7);
  auto vault = std::make_shared<const MediaVault>(SymmetricKey(keyBytes), dir / "runtime");

  // One chunk, a frame every 2 s: a terminal, a document, a spreadsheet, a photo, a blank screen.
  const std::vector<std::pair<std::shared_ptr<const PixelImage>, std::string>> frames = {
      {testing::terminalScreen(kWidth, kHeight), "terminal"},
      {testing::documentScreen(kWidth, kHeight), "document"},
      {testing::spreadsheetScreen(kWidth, kHeight), "spreadsheet"},
      {testing::photoScreen(kWidth, kHeight), "photo"},
      {testing::blankScreen(kWidth, kHeight), "blank"},
  };
  {
    HEVCChunkWriter writer(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                           HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), 15, vault);
    for (size_t i = 0; i < frames.size(); ++i) {
      const int64_t t = kStart + static_cast<int64_t>(i) * 2 * kSecond;
      writer.append({frames[i].first}, kDisplay, {t, t - kStart + kSecond, 0, 1});
    }
    writer.finalize();
  }
  std::vector<int64_t> momentIds;
  pool->write([&](DatabaseConnection& c) {
    for (size_t i = 0; i <= frames.size(); ++i) {
      // The last moment lies an hour past the chunk's end: no frame covers it.
      const int64_t t = i < frames.size() ? kStart + static_cast<int64_t>(i) * 2 * kSecond : kStart + 3600 * kSecond;
      Moment(CaptureInstant{t, t - kStart + kSecond, 0, 1}, "org.example.App", "App", "window", std::nullopt,
             FrameLocator(kDisplay, t).encoded())
          .insert(c);
      momentIds.push_back(t);
    }
  });

  auto queue = std::make_shared<JobQueue>(pool);
  auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
  auto handler = std::make_shared<SceneClassificationJobHandler>(
      std::make_shared<AVFrameExtractor>(dir.path(), pool, vault), std::make_shared<VisionSceneClassifier>(0.15f, 3),
      SceneStore(pool), governor);
  JobWorker worker(queue, "scene", {{std::string(sceneClassificationJobType), handler}});
  SceneClassificationEnqueuer enqueuer(SceneStore(pool), queue);

  ASSERT_EQ(enqueuer.sweep(500), static_cast<int64_t>(momentIds.size()));
  EXPECT_EQ(worker.drain(16), static_cast<int64_t>(momentIds.size()));
  EXPECT_EQ(enqueuer.sweep(500), 0);
  EXPECT_EQ(queue->stats().done, static_cast<int64_t>(momentIds.size()));

  SceneStore store(pool);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto top = store.topTag(momentIds[i]);
    ASSERT_TRUE(top.has_value()) << frames[i].second;
    EXPECT_EQ(top->label, frames[i].second);
    EXPECT_GE(top->confidence, 0.15f);
  }
  EXPECT_EQ(store.topTag(momentIds.back()), SceneTag::noFrame());
  // The decrypted copies of the sealed chunk are gone.
  EXPECT_TRUE(fs::is_empty(dir / "runtime"));
}

}  // namespace
}  // namespace orlume
