#include "OrlumeCore/Video/HEVCChunkWriter.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "Support/FakeResourceProbe.hpp"
#include "Support/ScriptedChunkEncoder.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::EncoderScript;
using testing::FakeResourceProbe;
using testing::ScriptedChunkEncoderFactory;
using testing::TemporaryDirectory;

constexpr int64_t kStart = 1'700'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;

// Records every row the writer persists, with how many frames the chunk's encoder had taken by
// then.
class RecordingSink final : public VideoChunkSink {
 public:
  explicit RecordingSink(std::shared_ptr<EncoderScript> script) : script_(std::move(script)) {}
  void persist(const VideoChunk& chunk) override {
    std::lock_guard lock(mu);
    rows.push_back(chunk);
    framesEncodedAtPersist.push_back(script_->chunks.empty() ? 0 : script_->chunks.back().presentations.size());
  }
  std::mutex mu;
  std::vector<VideoChunk> rows;
  std::vector<size_t> framesEncodedAtPersist;

 private:
  std::shared_ptr<EncoderScript> script_;
};

// Frame instants: a wall clock and a monotonic clock that move together unless a test says so.
CaptureInstant at(int64_t wallclock, int64_t monotonic = -1) {
  return {wallclock, monotonic < 0 ? wallclock - kStart + 5 * kSecond : monotonic, 3600, 77};
}

FramePixels solid(uint8_t grey, int64_t width = 64, int64_t height = 48) {
  return {PixelImage::filled(width, height, grey, grey, grey)};
}

// A frame whose structure differs from `solid` (left half dark, right half light).
FramePixels split(int64_t width = 64, int64_t height = 48) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width * height * 4), 255);
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width / 2; ++x) {
      uint8_t* p = &bytes[static_cast<size_t>((y * width + x) * 4)];
      p[0] = p[1] = p[2] = 10;
    }
  }
  return {PixelImage::make(width, height, static_cast<size_t>(width * 4), std::move(bytes))};
}

class HEVCChunkWriterTest : public ::testing::Test {
 protected:
  std::unique_ptr<HEVCChunkWriter> makeWriter(int64_t maxChunkNanos = 300 * kSecond, int64_t dedupThreshold = 15,
                                              std::shared_ptr<const MediaVault> vault = nullptr,
                                              std::shared_ptr<ResourceGovernor> governor = nullptr) {
    return std::make_unique<HEVCChunkWriter>(
        videoDir, "video", sink, maxChunkNanos, VideoCompressionConfig::defaultConfig(), dedupThreshold, vault,
        governor, [] { return int64_t{0}; },
        [this](std::string_view line) {
          std::lock_guard lock(logMu);
          log.emplace_back(line);
        },
        std::make_shared<ScriptedChunkEncoderFactory>(script), [this](int64_t nanos) { sleptNanos += nanos; });
  }

  bool logged(const std::string& line) {
    std::lock_guard lock(logMu);
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  TemporaryDirectory dir;
  fs::path videoDir = dir / "video";
  std::shared_ptr<EncoderScript> script = std::make_shared<EncoderScript>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>(script);
  std::mutex logMu;
  std::vector<std::string> log;
  int64_t sleptNanos = 0;
};

TEST_F(HEVCChunkWriterTest, FirstFrameOpensAChunkAndRecordsItsRowBeforeWriting) {
  auto writer = makeWriter();
  writer->append(solid(100), 7, at(kStart));

  const std::string name = "screen-7-" + std::to_string(kStart) + ".mov";
  EXPECT_TRUE(fs::exists(videoDir / name));
  ASSERT_EQ(sink->rows.size(), 1u);
  EXPECT_EQ(sink->framesEncodedAtPersist[0], 0u);
  VideoChunk expected(at(kStart), 7, "video/" + name);
  EXPECT_EQ(sink->rows[0], expected);
  ASSERT_EQ(script->chunks.size(), 1u);
  EXPECT_EQ(script->chunks[0].presentations, std::vector<int64_t>{0});
  EXPECT_TRUE(logged("video: \u25b6 chunk " + name + " (64\u00d748)"));

  writer->append(split(), 7, at(kStart + 1'500'000'000));
  writer->finalize();
  ASSERT_EQ(sink->rows.size(), 2u);
  expected.endedWallclock = kStart + 1'500'000'000;
  expected.durationMs = 1500;
  expected.frameCount = 2;
  EXPECT_EQ(sink->rows[1], expected);
  EXPECT_EQ(script->chunks[0].presentations, (std::vector<int64_t>{0, 1'500'000'000}));
  EXPECT_EQ(script->chunks[0].finishedAt, 1'500'000'000);
  EXPECT_TRUE(logged("video: \u23f9 chunk " + name + " \u2014 2 retained, 0 deduped, 1500 ms"));
}

TEST_F(HEVCChunkWriterTest, TheCloseLineCarriesTheChunksAverageQuantizerWhenTheCodecReportsOne) {
  const struct {
    std::optional<double> reported;
    std::string suffix;
  } cases[] = {
      {27.0, ", avg QP 27.0"},
      {31.46, ", avg QP 31.5"},
      {std::nullopt, ""},  // a codec that reports none, or no frame put out
  };
  int64_t start = kStart;
  for (const auto& c : cases) {
    script->averageQuantizer = c.reported;
    auto writer = makeWriter();
    writer->append(solid(100), 7, at(start));
    writer->append(split(), 7, at(start + 2 * kSecond));
    writer->finalize();
    const std::string name = "screen-7-" + std::to_string(start) + ".mov";
    EXPECT_TRUE(logged("video: \u23f9 chunk " + name + " \u2014 2 retained, 0 deduped, 2000 ms" + c.suffix))
        << c.suffix;
    start += 10 * kSecond;
  }
}

TEST_F(HEVCChunkWriterTest, FramesNotNewerThanTheCoveredTimeAreStale) {
  auto writer = makeWriter();
  writer->append(solid(100), 3, at(kStart));
  writer->append(split(), 3, at(kStart));
  EXPECT_TRUE(logged("video: stale append (t=" + std::to_string(kStart) + " \u2264 covered " + std::to_string(kStart) +
                     ") \u2014 dropping frame (display 3)"));
  writer->append(split(), 3, at(kStart + 1));
  writer->append(solid(100), std::nullopt, at(kStart));
  writer->append(solid(100), std::nullopt, at(kStart - 5, at(kStart).monotonicNanos));
  EXPECT_TRUE(logged("video: stale append (t=" + std::to_string(kStart - 5) + " \u2264 covered " +
                     std::to_string(kStart) + ") \u2014 dropping frame (display -)"));
  writer->finalize();

  ASSERT_EQ(script->chunks.size(), 2u);
  EXPECT_EQ(script->chunks[0].presentations, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(script->chunks[1].presentations, std::vector<int64_t>{0});
  const auto closedWithoutDisplay = std::find_if(sink->rows.begin(), sink->rows.end(), [](const VideoChunk& row) {
    return !row.displayId && row.endedWallclock;
  });
  ASSERT_NE(closedWithoutDisplay, sink->rows.end());
  const VideoChunk& noDisplay = *closedWithoutDisplay;
  EXPECT_EQ(noDisplay.displayId, std::nullopt);
  EXPECT_EQ(noDisplay.filePath, "video/screen-x-" + std::to_string(kStart) + ".mov");
  EXPECT_EQ(noDisplay.durationMs, 0);
  EXPECT_EQ(noDisplay.endedWallclock, kStart);
}

TEST_F(HEVCChunkWriterTest, AWallClockSetBackStartsANewChunkInsteadOfDroppingFrames) {
  auto writer = makeWriter();
  writer->append(solid(100), 1, at(kStart + 10 * kSecond, 10 * kSecond));
  // The clock was set back a minute; the monotonic clock moved on by 2 s.
  writer->append(split(), 1, at(kStart - 50 * kSecond, 12 * kSecond));
  writer->append(solid(100), 1, at(kStart - 48 * kSecond, 14 * kSecond));
  writer->finalize();

  ASSERT_EQ(script->chunks.size(), 2u);
  EXPECT_EQ(script->chunks[1].file.filename(), "screen-1-" + std::to_string(kStart - 50 * kSecond) + ".mov");
  EXPECT_EQ(script->chunks[1].presentations, (std::vector<int64_t>{0, 2 * kSecond}));
  EXPECT_EQ(sink->rows.size(), 4u);
  EXPECT_EQ(sink->rows[1].frameCount, 1);  // the first chunk closed with its one frame
}

TEST_F(HEVCChunkWriterTest, RollsAtTheMaximumLengthAndOnAnotherFrameSize) {
  auto writer = makeWriter(10 * kSecond);
  writer->append(solid(100), 1, at(kStart));
  writer->append(split(), 1, at(kStart + 10 * kSecond - 1));   // joins
  writer->append(solid(100), 1, at(kStart + 20 * kSecond - 1));  // exactly 10 s after the start: rolls
  writer->append(split(64, 50), 1, at(kStart + 21 * kSecond));  // another size: rolls a young chunk
  writer->finalize();

  ASSERT_EQ(script->chunks.size(), 3u);
  EXPECT_EQ(script->chunks[0].presentations, (std::vector<int64_t>{0, 10 * kSecond - 1}));
  EXPECT_EQ(script->chunks[1].presentations, std::vector<int64_t>{0});
  EXPECT_EQ(script->chunks[2].presentations, std::vector<int64_t>{0});
  EXPECT_EQ(script->chunks[2].height, 50);
  EXPECT_EQ(sink->rows.size(), 6u);
}

// A chunk whose display gets no more frames (a frame filed under no display once, a monitor
// gone) is closed by the first frame of any display that would have rolled it, not left open
// and unreadable until the daemon stops.
TEST_F(HEVCChunkWriterTest, AChunkWithoutFramesComingClosesOnceAnotherDisplaysFramePassesItsLength) {
  auto writer = makeWriter(10 * kSecond);
  writer->append(solid(100), std::nullopt, at(kStart));
  writer->append(split(), 1, at(kStart + 1));
  writer->append(solid(100), 1, at(kStart + 10 * kSecond - 1));  // the lone chunk is young yet
  ASSERT_EQ(sink->rows.size(), 2u);
  writer->append(split(), 1, at(kStart + 10 * kSecond));
  ASSERT_EQ(sink->rows.size(), 3u) << "the lone chunk's closing row";
  EXPECT_EQ(sink->rows[2].displayId, std::nullopt);
  EXPECT_EQ(sink->rows[2].frameCount, 1);
  EXPECT_EQ(sink->rows[2].endedWallclock, kStart);
  EXPECT_TRUE(script->chunks[0].finishedAt.has_value());
  EXPECT_FALSE(script->chunks[1].finishedAt.has_value()) << "display 1's own chunk goes on";
  writer->finalize();
  EXPECT_EQ(sink->rows.size(), 4u);
}

// A quiet screen, or one held back, hands the writer no frame that would roll a chunk; the chunk
// still closes once its length ran out, so its frames become readable when the app said.
TEST_F(HEVCChunkWriterTest, AChunkClosesByItsOwnDeadlineWithoutAnotherFrame) {
  auto writer = makeWriter(10 * kSecond);
  writer->append(solid(100), 1, at(kStart));
  writer->append(split(), 1, at(kStart + 2 * kSecond));
  writer->append(split(), 2, at(kStart + 4 * kSecond));

  writer->closeDue(kStart + 10 * kSecond - 1);
  EXPECT_EQ(sink->rows.size(), 2u) << "nothing has run out yet";
  writer->closeDue(kStart + 10 * kSecond);
  ASSERT_EQ(sink->rows.size(), 3u) << "display 1's chunk closes at its deadline";
  EXPECT_EQ(sink->rows[2].displayId, 1);
  EXPECT_EQ(sink->rows[2].endedWallclock, kStart + 2 * kSecond);
  EXPECT_EQ(sink->rows[2].frameCount, 2);
  EXPECT_FALSE(script->chunks[1].finishedAt.has_value()) << "display 2's chunk is younger";
  writer->closeDue(kStart + 10 * kSecond);
  EXPECT_EQ(sink->rows.size(), 3u) << "a closed chunk is closed once";

  writer->closeDue(kStart + 14 * kSecond);
  ASSERT_EQ(sink->rows.size(), 4u);
  EXPECT_EQ(sink->rows[3].displayId, 2);
  writer->append(solid(100), 1, at(kStart + 15 * kSecond));
  EXPECT_EQ(script->chunks.size(), 3u) << "the next frame opens a new chunk";
  EXPECT_EQ(script->chunks[2].presentations, std::vector<int64_t>{0});
}

TEST_F(HEVCChunkWriterTest, NearDuplicatesAreCountedNotEncoded) {
  struct Case {
    uint8_t blue, green, red;
    bool duplicate;
  };
  // Against a grey of 100 on every channel: colour deltas 0, 24 and 25.
  const Case cases[] = {{100, 100, 100, true}, {108, 108, 108, true}, {108, 108, 109, false}};
  for (const Case& c : cases) {
    script->chunks.clear();
    sink->rows.clear();
    auto writer = makeWriter();
    writer->append(solid(100), 1, at(kStart));
    writer->append({PixelImage::filled(64, 48, c.blue, c.green, c.red)}, 1, at(kStart + 2 * kSecond));
    writer->finalize();
    const VideoChunk& row = sink->rows.back();
    EXPECT_EQ(row.dedupedCount, c.duplicate ? 1 : 0) << int(c.red);
    EXPECT_EQ(row.frameCount, c.duplicate ? 1 : 2) << int(c.red);
    EXPECT_EQ(row.endedWallclock, kStart + 2 * kSecond);
    EXPECT_EQ(script->chunks[0].finishedAt, 2 * kSecond);
  }
}

// Regression: the signature alone took a word typed into a light window for a repeat of the
// last written frame, so the video never showed it.
TEST_F(HEVCChunkWriterTest, AWordTypedInALightWindowIsWrittenButACursorBlinkIsCounted) {
  const std::vector<testing::InkBox> text = {{20, 20, 300, 12}, {20, 44, 260, 12}};
  std::vector<testing::InkBox> typed = text;
  typed.push_back({20, 68, 72, 12});
  std::vector<testing::InkBox> blink = typed;
  blink.push_back({96, 66, 8, 16});
  auto writer = makeWriter();
  writer->append({testing::inkedPage(640, 360, text)}, 1, at(kStart));
  writer->append({testing::inkedPage(640, 360, typed)}, 1, at(kStart + 2 * kSecond));
  writer->append({testing::inkedPage(640, 360, blink)}, 1, at(kStart + 4 * kSecond));
  writer->finalize();
  EXPECT_EQ(sink->rows.back().frameCount, 2);
  EXPECT_EQ(sink->rows.back().dedupedCount, 1);
}

// A window caught while it drew its first letter, taken again once it had: the video shows the
// finished window though it differs by less than a typed word, and the same picture once more
// is still counted, not written.
TEST_F(HEVCChunkWriterTest, AFrameRedrawnSinceTheLastIsWrittenUnlessItIsTheSamePicture) {
  const std::vector<testing::InkBox> rest = {{30, 20, 300, 12}, {20, 44, 260, 12}};
  std::vector<testing::InkBox> finished = rest;
  finished.push_back({20, 20, 8, 12});
  const auto redrawn = [](FramePixels frame) {
    frame.redrawn = true;
    return frame;
  };
  auto writer = makeWriter();
  writer->append({testing::inkedPage(640, 360, rest)}, 1, at(kStart));
  writer->append({testing::inkedPage(640, 360, finished)}, 1, at(kStart + 2 * kSecond));
  writer->append(redrawn({testing::inkedPage(640, 360, finished)}), 1, at(kStart + 4 * kSecond));
  writer->append(redrawn({testing::inkedPage(640, 360, finished)}), 1, at(kStart + 6 * kSecond));
  writer->finalize();
  EXPECT_EQ(sink->rows.back().frameCount, 2) << "the half-drawn frame and the redrawn one";
  EXPECT_EQ(sink->rows.back().dedupedCount, 2) << "the letter alone, and the same picture again";
}

TEST_F(HEVCChunkWriterTest, ADuplicateStillCoversItsTimeAndNegativeThresholdTurnsDedupOff) {
  auto writer = makeWriter(300 * kSecond, -1);
  writer->append(solid(100), 1, at(kStart));
  writer->append(solid(100), 1, at(kStart + kSecond));
  writer->finalize();
  EXPECT_EQ(sink->rows.back().frameCount, 2);
  EXPECT_EQ(sink->rows.back().dedupedCount, 0);

  writer = makeWriter();
  writer->append(solid(100), 1, at(kStart + 10 * kSecond));
  writer->append(solid(100), 1, at(kStart + 11 * kSecond));
  writer->append(solid(100), 1, at(kStart + 11 * kSecond));  // stale: the duplicate covered it
  writer->finalize();
  EXPECT_EQ(sink->rows.back().dedupedCount, 1);
  EXPECT_EQ(sink->rows.back().durationMs, 1000);
}

TEST_F(HEVCChunkWriterTest, WaitsForTheEncoderAndDropsTheFrameWhenItNeverGetsReady) {
  auto writer = makeWriter();
  script->notReadyPolls = 199;  // ready at the 200th poll: just in time
  writer->append(solid(100), 1, at(kStart));
  EXPECT_EQ(sleptNanos, 199 * 5'000'000);
  EXPECT_EQ(script->chunks[0].presentations.size(), 1u);

  script->notReadyPolls = 1000;
  sleptNanos = 0;
  script->readinessPolls = 0;
  writer->append(split(), 1, at(kStart + kSecond));
  EXPECT_EQ(sleptNanos, 199 * 5'000'000);
  EXPECT_EQ(script->readinessPolls, 200);
  EXPECT_TRUE(logged("video: input stuck not-ready \u2014 dropping frame (display 1)"));
  writer->finalize();
  EXPECT_EQ(sink->rows.back().frameCount, 1);
  EXPECT_EQ(sink->rows.back().endedWallclock, kStart);  // the dropped frame covers nothing
}

TEST_F(HEVCChunkWriterTest, EncoderFailuresDropTheFrameAndLeaveTheChunkAsItWas) {
  auto writer = makeWriter();
  writer->append(solid(100), 1, at(kStart));
  script->failAppend = VideoCodecError::Code::pixelBuffer;
  writer->append(split(), 1, at(kStart + kSecond));
  EXPECT_TRUE(logged("video: failed to build pixel buffer \u2014 dropping frame"));
  script->failAppend = VideoCodecError::Code::appendFailed;
  writer->append(split(), 1, at(kStart + 2 * kSecond));
  EXPECT_TRUE(logged("video: adaptor.append failed (scripted append failure) \u2014 dropping frame"));
  script->failAppend.reset();
  writer->append(split(), 1, at(kStart + 3 * kSecond));  // the last written signature is still solid grey
  writer->finalize();
  EXPECT_EQ(sink->rows.back().frameCount, 2);
  EXPECT_EQ(script->chunks[0].presentations, (std::vector<int64_t>{0, 3 * kSecond}));
}

TEST_F(HEVCChunkWriterTest, AChunkThatCannotStartDropsTheFrameAndTheNextFrameTriesAgain) {
  const std::pair<VideoCodecError::Code, std::string> cases[] = {
      {VideoCodecError::Code::cannotCreateFile, "video: AVAssetWriter init failed for screen-1-" + std::to_string(kStart) + ".mov"},
      {VideoCodecError::Code::cannotAddInput, "video: cannot add input"},
      {VideoCodecError::Code::cannotStartWriting, "video: startWriting failed (scripted start failure)"},
  };
  auto writer = makeWriter();
  for (const auto& [code, line] : cases) {
    script->failStart = code;
    writer->append(solid(100), 1, at(kStart));
    EXPECT_TRUE(logged(line)) << line;
  }
  EXPECT_TRUE(sink->rows.empty());
  script->failStart.reset();
  writer->append(solid(100), 1, at(kStart));
  writer->finalize();
  EXPECT_EQ(sink->rows.size(), 2u);

  fs::create_directories(dir / "blocked");
  std::ofstream(dir / "blocked" / "file") << "x";
  HEVCChunkWriter blocked(dir / "blocked" / "file" / "video", "video", sink, 300 * kSecond,
                          VideoCompressionConfig::defaultConfig(), 15, nullptr, nullptr, {},
                          [this](std::string_view line) { log.emplace_back(line); },
                          std::make_shared<ScriptedChunkEncoderFactory>(script));
  blocked.append(solid(1), 1, at(kStart));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("video: cannot create ", 0) == 0; }));
}

TEST_F(HEVCChunkWriterTest, AFailedFinishKeepsTheFirstRow) {
  auto writer = makeWriter();
  writer->append(solid(100), 1, at(kStart));
  script->failFinish = true;
  writer->finalize();
  EXPECT_EQ(sink->rows.size(), 1u);
  EXPECT_TRUE(logged("video: \u2717 chunk screen-1-" + std::to_string(kStart) + ".mov FAILED (scripted finish failure)"));
  script->failFinish = false;
  writer->finalize();  // nothing open any more
  EXPECT_EQ(sink->rows.size(), 1u);
}

TEST_F(HEVCChunkWriterTest, FinalizeClosesEveryDisplaysChunk) {
  auto writer = makeWriter();
  writer->finalize();
  EXPECT_TRUE(sink->rows.empty());
  writer->append(solid(100), 1, at(kStart));
  writer->append(solid(100), 2, at(kStart + 1));
  writer->append(solid(100), std::nullopt, at(kStart + 2));
  writer->finalize();
  ASSERT_EQ(sink->rows.size(), 6u);
  int completed = 0;
  for (const VideoChunk& row : sink->rows) completed += row.endedWallclock ? 1 : 0;
  EXPECT_EQ(completed, 3);
  writer->append(solid(100), 1, at(kStart + 3));  // a new chunk after finalize
  EXPECT_EQ(script->chunks.size(), 4u);
  writer->finalize();
}

TEST_F(HEVCChunkWriterTest, SealsClosedChunksAndRecordsThePlaintextWhenSealingFails) {
  std::array<uint8_t, 32> keyBytes{};
  keyBytes.fill(7);
  auto vault = std::make_shared<MediaVault>(SymmetricKey(keyBytes), dir.path());
  auto writer = makeWriter(300 * kSecond, 15, vault);
  writer->append(solid(100), 1, at(kStart));
  writer->finalize();
  const std::string name = "screen-1-" + std::to_string(kStart) + ".mov";
  EXPECT_EQ(sink->rows.back().filePath, "video/" + name + ".enc");
  EXPECT_TRUE(fs::exists(videoDir / (name + ".enc")));
  EXPECT_FALSE(fs::exists(videoDir / name));

  // A folder in the sealed file's place makes sealing fail.
  const std::string second = "screen-1-" + std::to_string(kStart + kSecond) + ".mov";
  fs::create_directories(videoDir / (second + ".enc"));
  writer->append(solid(100), 1, at(kStart + kSecond));
  writer->finalize();
  EXPECT_EQ(sink->rows.back().filePath, "video/" + second);
  EXPECT_TRUE(fs::exists(videoDir / second));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
    return l.rfind("video: \u26a0\ufe0f encrypt failed for " + second + ": ", 0) == 0 &&
           l.find(" \u2014 leaving plaintext") != std::string::npos;
  }));
}

TEST_F(HEVCChunkWriterTest, AGovernorPostponementDropsTheFrame) {
  auto probe = std::make_unique<FakeResourceProbe>(ResourceReading{ThermalState::critical, false, 0, 0});
  auto* probeView = probe.get();
  auto governor = std::make_shared<ResourceGovernor>(std::move(probe));
  auto writer = makeWriter(300 * kSecond, 15, nullptr, governor);
  writer->append(solid(100), 1, at(kStart));
  EXPECT_TRUE(logged("video: retention skipped \u2014 governor postpone (thermal critical)"));
  EXPECT_TRUE(script->chunks.empty());

  probeView->set(ResourceReading{ThermalState::serious, false, 0, 0});  // throttle goes on
  writer->append(solid(100), 1, at(kStart));
  EXPECT_EQ(script->chunks.size(), 1u);
  writer->finalize();
}

}  // namespace
}  // namespace orlume
