// The chunk writer and the frame extractor against the real codec: libx265 through libavformat,
// read back with libav's own HEVC decoder.
#include <gtest/gtest.h>

#include <cmath>

#include "OrlumeCore/Video/AVFrameExtractor.hpp"
#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "OrlumeCore/Video/Linux/FFmpegMovieReader.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Storage/AtomicFile.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CharacterErrorRate.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::psnr;
using testing::syntheticScreen;
using testing::TemporaryDirectory;

constexpr int64_t kStart = 1'700'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;

CaptureInstant at(int64_t wallclock) { return {wallclock, wallclock - kStart + kSecond, 0, 1}; }

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class HEVCChunkWriterIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
    fs::create_directories(dir / "runtime");
    std::array<uint8_t, 32> keyBytes{};
    keyBytes.fill(3);
    vault = std::make_shared<MediaVault>(SymmetricKey(keyBytes), dir / "runtime");
  }

  std::unique_ptr<HEVCChunkWriter> makeWriter(std::shared_ptr<const MediaVault> withVault = nullptr,
                                              VideoCompressionConfig compression = VideoCompressionConfig::defaultConfig()) {
    return std::make_unique<HEVCChunkWriter>(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                                             HEVCChunkWriter::defaultMaxChunkNanos, compression, 15, withVault, nullptr,
                                             CaptureClock::wallclockNanosNow,
                                             [this](std::string_view line) { log.emplace_back(line); });
  }

  AVFrameExtractor extractor(std::shared_ptr<const MediaVault> withVault = nullptr) {
    return AVFrameExtractor(dir.path(), pool, std::move(withVault));
  }

  std::vector<VideoChunk> rows() {
    return pool->read([](DatabaseConnection& c) { return VideoChunk::fetchAll(c); });
  }

  TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool;
  std::shared_ptr<MediaVault> vault;
  std::vector<std::string> log;
};

TEST_F(HEVCChunkWriterIntegrationTest, FramesComeBackByLocatorAtScreenQuality) {
  // Gaps of 2 s and of 7.5 s (beyond what 32-bit nanosecond durations could hold).
  const std::vector<int64_t> offsets = {0, 2 * kSecond, 9'500'000'000, 11'500'000'000, 19 * kSecond + 1'234'567};
  auto writer = makeWriter();
  for (size_t i = 0; i < offsets.size(); ++i) {
    writer->append({syntheticScreen(320, 200, static_cast<uint32_t>(i + 1))}, 4, at(kStart + offsets[i]));
  }
  writer->finalize();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].frameCount, 5);
  EXPECT_EQ(rows()[0].endedWallclock, kStart + offsets.back());

  AVFrameExtractor frames = extractor();
  for (size_t i = 0; i < offsets.size(); ++i) {
    const auto image = frames.extract(FrameLocator(4, kStart + offsets[i]));
    ASSERT_TRUE(image) << i;
    EXPECT_GE(psnr(*image, *syntheticScreen(320, 200, static_cast<uint32_t>(i + 1))), 30.0) << i;
  }
  // Between two frames: the earlier one, never the later.
  const auto between = frames.extract(FrameLocator(4, kStart + 9'499'999'999));
  ASSERT_TRUE(between);
  EXPECT_GT(psnr(*between, *syntheticScreen(320, 200, 2)), psnr(*between, *syntheticScreen(320, 200, 3)) + 5);
  EXPECT_FALSE(frames.extract(FrameLocator(4, kStart + offsets.back() + 1)));
  EXPECT_FALSE(frames.extract(FrameLocator(4, kStart - 1)));
  EXPECT_FALSE(frames.extract(FrameLocator(std::nullopt, kStart)));

  // The movie's own length runs to the last frame's millisecond and one millisecond beyond.
  const auto summary = FFmpegMovieReader::summarize(dir / "video" / ("screen-4-" + std::to_string(kStart) + ".mov"));
  EXPECT_EQ(summary.frameCount, 5);
  EXPECT_EQ(summary.durationNanos, 19'002'000'000);
}

TEST_F(HEVCChunkWriterIntegrationTest, AFullHDDesktopRoundTrips) {
  auto writer = makeWriter();
  writer->append({syntheticScreen(1920, 1080, 7)}, 1, at(kStart));
  writer->append({syntheticScreen(1920, 1080, 7, 1)}, 1, at(kStart + 2 * kSecond));
  writer->finalize();
  const auto image = extractor().extract(FrameLocator(1, kStart + 2 * kSecond));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 1920);
  EXPECT_EQ(image->height(), 1080);
  EXPECT_GE(psnr(*image, *syntheticScreen(1920, 1080, 7, 1)), 30.0);
}

TEST_F(HEVCChunkWriterIntegrationTest, OddSizesComeBackAtTheirOwnSize) {
  auto writer = makeWriter(nullptr, VideoCompressionConfig::allKeyframes());
  writer->append({syntheticScreen(161, 99, 1)}, 2, at(kStart));
  writer->append({syntheticScreen(161, 99, 2)}, 2, at(kStart + kSecond));
  writer->finalize();
  const auto image = extractor().extract(FrameLocator(2, kStart + kSecond));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 161);
  EXPECT_EQ(image->height(), 99);
  EXPECT_GE(psnr(*image, *syntheticScreen(161, 99, 2)), 30.0);
}

TEST_F(HEVCChunkWriterIntegrationTest, ASingleFrameChunkIsAValidMovie) {
  auto writer = makeWriter();
  writer->append({syntheticScreen(128, 96, 1)}, 2, at(kStart));
  writer->finalize();
  EXPECT_EQ(rows()[0].durationMs, 0);
  const auto summary = FFmpegMovieReader::summarize(dir / "video" / ("screen-2-" + std::to_string(kStart) + ".mov"));
  EXPECT_EQ(summary.frameCount, 1);
  EXPECT_GT(summary.durationNanos, 0);
  EXPECT_TRUE(extractor().extract(FrameLocator(2, kStart)));
}

TEST_F(HEVCChunkWriterIntegrationTest, SealedChunksAreNotVideoAndExtractThroughAPrivateCopy) {
  auto writer = makeWriter(vault);
  writer->append({syntheticScreen(256, 160, 1)}, 3, at(kStart));
  writer->append({syntheticScreen(256, 160, 2)}, 3, at(kStart + 3 * kSecond));
  writer->finalize();
  const fs::path sealed = dir / "video" / ("screen-3-" + std::to_string(kStart) + ".mov.enc");
  EXPECT_EQ(namesIn(dir / "video"), std::vector<std::string>{sealed.filename().string()});
  EXPECT_EQ(rows()[0].filePath, "video/" + sealed.filename().string());
  EXPECT_THROW(FFmpegMovieReader::summarize(sealed), VideoCodecError);

  const auto image = extractor(vault).extract(FrameLocator(3, kStart + 3 * kSecond));
  ASSERT_TRUE(image);
  EXPECT_GE(psnr(*image, *syntheticScreen(256, 160, 2)), 30.0);
  EXPECT_TRUE(namesIn(dir / "runtime").empty());
  // Without the vault the sealed bytes are no movie: nothing to show.
  EXPECT_FALSE(extractor().extract(FrameLocator(3, kStart)));

  // A sealed file that fails authentication is an error, and leaves no copy behind.
  std::vector<uint8_t> bytes = AtomicFile::read(sealed);
  bytes[bytes.size() / 2] ^= 0x55;
  AtomicFile::write(sealed, bytes);
  EXPECT_THROW(extractor(vault).extract(FrameLocator(3, kStart)), MediaCryptoError);
  EXPECT_TRUE(namesIn(dir / "runtime").empty());
}

// Someone typing into a small window of ordinary 14 px UI text: a line more on every capture,
// 2 s apart, so after the key frame every frame is predicted from the one before. Text read
// from the decoded frames must be as good as text read from the screen itself, and the close
// line tells how hard the chunk was quantised.
TEST_F(HEVCChunkWriterIntegrationTest, TypedTextStaysAsLegibleToOCRAsOnTheScreen) {
  const std::vector<std::string> lines = {
      "From: Maria Lopez <maria.lopez@example.com>",
      "Subject: Quarterly planning review moved to Thursday",
      "Hi team, the planning review is now on Thursday at 14:30.",
      "Please bring the updated budget sheet and the hiring plan.",
      "Invoice 2024-0917 total 1,299.00 EUR due on 15 October",
      "Order status: shipped via parcel service, tracking 88213940",
      "Build succeeded in 42.7 seconds with 3 warnings",
      "Flight LH 2041 departs from gate B12 at 18:05",
      "Shopping list: apples, oat milk, coffee beans, bread",
      "Total lines of code changed: 1,482 added, 377 removed",
      "Last saved at 16:42 by Jonas Berg",
  };
  testing::TextScreenLayout layout;
  layout.width = 800;
  layout.height = 320;
  layout.firstBaseline = 30;
  constexpr size_t kFirst = 8;
  std::vector<testing::RenderedScreen> screens;
  for (size_t shown = kFirst; shown <= lines.size(); ++shown) {
    screens.push_back(testing::renderTextScreen({lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(shown)}, layout));
  }
  // De-duplication off: a line more is too small a change to be kept otherwise at this size.
  auto writer = std::make_unique<HEVCChunkWriter>(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                                                  HEVCChunkWriter::defaultMaxChunkNanos,
                                                  VideoCompressionConfig::defaultConfig(), -1, nullptr, nullptr,
                                                  CaptureClock::wallclockNanosNow,
                                                  [this](std::string_view line) { log.emplace_back(line); });
  for (size_t i = 0; i < screens.size(); ++i) {
    writer->append({screens[i].image}, 5, at(kStart + static_cast<int64_t>(i) * 2 * kSecond));
  }
  writer->finalize();

  TesseractOCREngine recogniser;
  AVFrameExtractor frames = extractor();
  for (size_t i = 0; i < screens.size(); ++i) {
    const std::vector<std::string> shown(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kFirst + i));
    const auto decoded = frames.extract(FrameLocator(5, kStart + static_cast<int64_t>(i) * 2 * kSecond));
    ASSERT_TRUE(decoded) << i;
    const double onScreen = testing::characterErrorRate(shown, recogniser.recognizeText(*screens[i].image));
    const double fromChunk = testing::characterErrorRate(shown, recogniser.recognizeText(*decoded));
    EXPECT_LE(fromChunk, onScreen + 0.02) << "frame " << i;
  }

  const auto close = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("video: \u23f9 chunk screen-5-", 0) == 0;
  });
  ASSERT_NE(close, log.end());
  const size_t qp = close->find(", avg QP ");
  ASSERT_NE(qp, std::string::npos) << *close;
  const double averageQP = std::stod(close->substr(qp + 9));
  EXPECT_GT(averageQP, 0);
  EXPECT_LE(averageQP, 51);
}

}  // namespace
}  // namespace orlume
