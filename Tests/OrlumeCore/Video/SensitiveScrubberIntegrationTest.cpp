// The whole card scrub on a real store and real HEVC chunks: text redacted, the frames of the
// affected moments pixelated where the card was (compared pixel by pixel), the other frames kept
// within codec loss, events written, sealed chunks kept sealed, and nothing left to do after.
#include "OrlumeCore/Video/SensitiveScrubber.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "OrlumeCore/Capture/FrameRedactor.hpp"
#include "OrlumeCore/Video/Linux/FFmpegChunkEncoder.hpp"
#include "OrlumeCore/Video/Linux/FFmpegMovieReader.hpp"
#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"
#include "OrlumeCore/Video/SensitiveScrubRun.hpp"
#include "OrlumeCore/Storage/AtomicFile.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ScriptedChunkEncoder.hpp"
#include "Support/ScriptedOCREngine.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using Frame = FFmpegMovieReader::FrameSequence::Frame;
using testing::psnr;

constexpr int64_t kStart = 1'700'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;
const std::string kCard = "4111 1111 1111 1111";
// Frames at 0, 2, 4 and 6 s; the moments at 2 s and 6 s showed the card.
const std::vector<int64_t> kOffsets = {0, 2 * kSecond, 4 * kSecond, 6 * kSecond};
const std::vector<bool> kShowsCard = {false, true, false, true};

testing::TextScreenLayout smallLayout() {
  testing::TextScreenLayout layout;
  layout.width = 320;
  layout.height = 96;
  layout.firstBaseline = 24;
  return layout;
}

std::vector<std::string> screenLines(size_t frame) {
  if (kShowsCard[frame]) return {"Checkout total 42.00", "Card " + kCard, "Thank you, frame " + std::to_string(frame)};
  return {"Inbox: 12 new messages", "Meeting at 14:30 today", "Notes for frame " + std::to_string(frame)};
}

std::vector<Frame> decodeAll(const fs::path& file) {
  FFmpegMovieReader::FrameSequence frames(file);
  std::vector<Frame> all;
  while (auto frame = frames.next()) all.push_back(std::move(*frame));
  return all;
}

// Mean absolute difference of the colour bytes inside a normalised (lower-left) rectangle.
double meanDifference(const PixelImage& a, const PixelImage& b, const NormalizedRect& r) {
  const int64_t x0 = static_cast<int64_t>(std::floor(r.minX() * a.width()));
  const int64_t x1 = static_cast<int64_t>(std::ceil(r.maxX() * a.width()));
  const int64_t y0 = static_cast<int64_t>(std::floor((1 - r.maxY()) * a.height()));
  const int64_t y1 = static_cast<int64_t>(std::ceil((1 - r.minY()) * a.height()));
  double sum = 0;
  int64_t count = 0;
  for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y1, a.height()); ++y) {
    for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x1, a.width()); ++x) {
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a.pixel(x, y)[c]) - int(b.pixel(x, y)[c]));
      count += 3;
    }
  }
  return count == 0 ? 0 : sum / static_cast<double>(count);
}

class SensitiveScrubberIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(video);
    fs::create_directories(runtime);
    pool->write([](DatabaseConnection& c) {
      c.execute("INSERT INTO display (id, fingerprint, first_seen_wallclock) VALUES (1, 'one', 0)");
    });
    std::array<uint8_t, 32> keyBytes{};
    keyBytes.fill(7);
    vault = std::make_shared<MediaVault>(SymmetricKey(keyBytes), runtime);

    const auto rendered = testing::renderTextScreen(screenLines(1), smallLayout());
    cardBox = rendered.lineBoxes[1];
    ocr.setLines({OCRLine("Checkout total 42.00", 0.9f, rendered.lineBoxes[0]), OCRLine("Card " + kCard, 0.9f, cardBox)});
    cardRegions = SensitiveContentDetector::scan(ocr.recognizeText(*rendered.image)).flaggedRegions;
    ocr.calls = 0;
    ASSERT_EQ(cardRegions.size(), 1u);
  }

  // The chunk of four frames, its row (closed unless told) and one OCR row per moment.
  void makeChunk(bool sealed, bool closed = true) {
    const fs::path file = video / VideoChunk::fileName(1, kStart);
    auto encoder = makeFFmpegChunkEncoderFactory()->start(file, 320, 96, VideoCompressionConfig::defaultConfig());
    for (size_t i = 0; i < kOffsets.size(); ++i) {
      encoder->append(*testing::renderTextScreen(screenLines(i), smallLayout()).image, kOffsets[i]);
    }
    encoder->finish(8 * kSecond);
    original = decodeAll(file);
    ASSERT_EQ(original.size(), kOffsets.size());
    std::string path = "video/" + file.filename().string();
    if (sealed) path = "video/" + vault->encrypt(file).filename().string();
    VideoChunk chunk(CaptureInstant{kStart, 0, 0, 0}, 1, path);
    if (closed) chunk.endedWallclock = kStart + 8 * kSecond;
    chunk.frameCount = 4;
    pool->write([&](DatabaseConnection& c) {
      chunk.insert(c);
      for (size_t i = 0; i < kOffsets.size(); ++i) {
        const int64_t id = kStart + kOffsets[i] + 300'000'000;  // captured a little after the frame's start
        c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, display_id) "
                  "VALUES (?, 0, ?, 0, 1)", id, id);
        std::string text;
        for (const auto& line : screenLines(i)) text += line + "\n";
        c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
                  "VALUES (?, ?, 0, ?, 0, ?)", int64_t(i + 1), id, id, text);
      }
    });
  }

  SensitiveScrubber scrubber(std::shared_ptr<DatabaseReader> on = nullptr,
                             std::shared_ptr<VideoChunkEncoderFactory> encoders = nullptr) {
    return SensitiveScrubber(on ? on : pool, [this](std::string_view line) { printed.push_back("  " + std::string(line)); },
                             {}, std::move(encoders));
  }
  SensitiveScrubRun::Result run(bool dryRun = false, std::shared_ptr<DatabaseReader> on = nullptr,
                                std::shared_ptr<VideoChunkEncoderFactory> encoders = nullptr) {
    printed.clear();
    return SensitiveScrubRun::perform(scrubber(on, std::move(encoders)),
                                      {dryRun, dir.path(), withVault ? vault : nullptr}, ocr,
                                      [this](std::string_view line) { printed.emplace_back(line); });
  }

  VideoChunk row() {
    return *pool->read([](DatabaseConnection& c) { return VideoChunk::fetchOne(c, kStart); });
  }
  std::vector<std::string> videoFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(video)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool runtimeIsEmpty() { return fs::is_empty(runtime); }
  std::vector<std::string> texts() {
    return pool->read([](DatabaseConnection& c) {
      std::vector<std::string> all;
      c.forEach("SELECT text FROM ocr_observation ORDER BY id", [&](const Statement& s) { all.push_back(s.get<std::string>(0)); });
      return all;
    });
  }
  std::vector<std::string> eventDetails() {
    std::vector<std::string> details;
    for (const auto& e : pool->read([](DatabaseConnection& c) { return CaptureStateEvent::fetchAll(c); })) {
      EXPECT_EQ(e.kind, "user_forget");
      details.push_back(e.detail.value_or(""));
    }
    return details;
  }
  std::vector<Frame> storedFrames() {
    const fs::path file = dir.path() / row().filePath;
    if (!withVault) return decodeAll(file);
    return vault->withDecryptedFile(file, [](const fs::path& plain) { return decodeAll(plain); });
  }

  // Frames with a card pixelated over the card's line, the others as they were.
  void expectScrubbedFrames(const std::vector<Frame>& frames, const std::vector<bool>& pixelated) {
    ASSERT_EQ(frames.size(), original.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].presentationNanos, original[i].presentationNanos);
      const PixelImage& now = *frames[i].image;
      const PixelImage& before = *original[i].image;
      if (!pixelated[i]) {
        EXPECT_GT(psnr(now, before), 30.0) << "frame " << i;
        continue;
      }
      const auto expected = FrameRedactor::redact(original[i].image, cardRegions);
      EXPECT_GT(psnr(now, *expected), 30.0) << "frame " << i;
      EXPECT_LT(meanDifference(now, *expected, cardRegions[0]), 4.0) << "frame " << i;
      EXPECT_GT(meanDifference(now, before, cardRegions[0]), 3 * meanDifference(now, *expected, cardRegions[0]) + 4.0)
          << "frame " << i;
    }
  }

  testing::TemporaryDirectory dir;
  fs::path video = dir / "video";
  fs::path runtime = dir / "runtime";
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::shared_ptr<MediaVault> vault;
  bool withVault = false;
  testing::ScriptedOCREngine ocr;
  NormalizedRect cardBox;
  std::vector<NormalizedRect> cardRegions;
  std::vector<Frame> original;
  std::vector<std::string> printed;
};

TEST_F(SensitiveScrubberIntegrationTest, ScrubsTextAndPixelatesTheCardFramesThenHasNothingLeft) {
  makeChunk(false);
  const SensitiveScrubRun::Result result = run();
  EXPECT_EQ(result.textRows, 2);
  EXPECT_EQ(result.chunksRewritten, 1);
  EXPECT_EQ(result.exitStatus(), 0);
  const std::string newName = "screen-1-" + std::to_string(kStart) + "-scrubbed.mov";
  EXPECT_EQ(printed.front(), "scrub-sensitive: 2 text row(s) across 2 moment(s), 1 video chunk(s) to re-encode");
  EXPECT_NE(std::find(printed.begin(), printed.end(),
                      "  scrub: chunk " + std::to_string(kStart) + " re-encoded → " + newName + " (2 affected moment(s))"),
            printed.end());
  EXPECT_EQ(printed.back(), "scrub-sensitive: done — verify with `orlumed search \"<last4>\"` (expect masked hits only)");

  for (const std::string& text : texts()) {
    EXPECT_EQ(text.find(kCard), std::string::npos);
    EXPECT_FALSE(SensitiveContentDetector::containsPAN(text));
  }
  EXPECT_EQ(*pool->read([](DatabaseConnection& c) {
    return c.scalar<int64_t>("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH '\"4111 1111\"'");
  }), 0);
  EXPECT_EQ(row().filePath, "video/" + newName);
  EXPECT_EQ(videoFiles(), (std::vector<std::string>{newName}));
  EXPECT_EQ(ocr.calls, 2);  // the two card frames only
  expectScrubbedFrames(storedFrames(), kShowsCard);

  std::vector<std::string> details = eventDetails();
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(details.back(), SensitiveScrubber::chunkEventDetail(kStart, 2));

  const fs::file_time_type written = fs::last_write_time(video / newName);
  EXPECT_TRUE(run().nothingToDo);
  EXPECT_EQ(eventDetails().size(), 3u);
  EXPECT_EQ(fs::last_write_time(video / newName), written);
}

TEST_F(SensitiveScrubberIntegrationTest, ADryRunOnAReadOnlyStoreChangesNothing) {
  makeChunk(true);
  withVault = true;
  const std::string stored = row().filePath;
  const auto bytesBefore = AtomicFile::read(dir.path() / stored);
  auto reader = OrlumeStore::openReader(dir / OrlumeStore::databaseFilename, std::nullopt);
  const SensitiveScrubRun::Result result = run(true, reader);
  EXPECT_EQ(result.chunksToRewrite, 1);
  EXPECT_EQ(printed.front(),
            "scrub-sensitive [dry-run, nothing rewritten]: 2 text row(s) across 2 moment(s), 1 video chunk(s) to re-encode");
  EXPECT_EQ(printed.size(), 3u);
  EXPECT_TRUE(eventDetails().empty());
  EXPECT_NE(texts()[1].find(kCard), std::string::npos);
  EXPECT_EQ(row().filePath, stored);
  EXPECT_EQ(AtomicFile::read(dir.path() / stored), bytesBefore);
  EXPECT_EQ(ocr.calls, 0);
  EXPECT_TRUE(runtimeIsEmpty());
}

TEST_F(SensitiveScrubberIntegrationTest, ASealedChunkStaysSealedAndNoPlaintextIsLeftAnywhere) {
  makeChunk(true);
  withVault = true;
  EXPECT_EQ(run().chunksRewritten, 1);
  const std::string newName = "screen-1-" + std::to_string(kStart) + "-scrubbed.mov.enc";
  EXPECT_EQ(row().filePath, "video/" + newName);
  EXPECT_EQ(videoFiles(), (std::vector<std::string>{newName}));
  EXPECT_TRUE(runtimeIsEmpty());
  expectScrubbedFrames(storedFrames(), kShowsCard);
  EXPECT_TRUE(runtimeIsEmpty());
}

TEST_F(SensitiveScrubberIntegrationTest, AnOpenChunkIsLeftForTheNextRunAndRewrittenOnceClosed) {
  makeChunk(false, /*closed=*/false);
  const SensitiveScrubRun::Result first = run();
  EXPECT_EQ(first.chunksLeftOpen, 1);
  EXPECT_EQ(first.momentsLeftOpen, 2);
  EXPECT_EQ(first.chunksToRewrite, 0);
  EXPECT_NE(std::find(printed.begin(), printed.end(),
                      "  chunk " + std::to_string(kStart) + " still being recorded — 2 moment(s) left for the next run"),
            printed.end());
  EXPECT_EQ(videoFiles(), (std::vector<std::string>{VideoChunk::fileName(1, kStart)}));
  EXPECT_EQ(eventDetails().size(), 2u);  // the text is scrubbed at once

  pool->write([](DatabaseConnection& c) { c.execute("UPDATE video_chunk SET ended_wallclock = ?", kStart + 8 * kSecond); });
  const SensitiveScrubRun::Result second = run();
  EXPECT_EQ(second.textRows, 0);
  EXPECT_EQ(second.chunksRewritten, 1);
  expectScrubbedFrames(storedFrames(), kShowsCard);
}

TEST_F(SensitiveScrubberIntegrationTest, AChunkScrubbedBeforeIsRewrittenForANewlyAffectedMoment) {
  makeChunk(false);
  run();
  ASSERT_EQ(ocr.calls, 2);
  // A card shows up later in the text of the first moment (its text arrived after the scrub).
  pool->write([](DatabaseConnection& c) {
    c.execute("UPDATE ocr_observation SET text = ? WHERE id = 1", "Card " + kCard);
  });
  ocr.setLines({OCRLine("Inbox", 0.9f, cardBox)});  // the recogniser no longer finds the card
  const SensitiveScrubRun::Result again = run();
  EXPECT_EQ(again.chunksRewritten, 1);
  EXPECT_EQ(ocr.calls, 3);  // only the newly affected frame
  EXPECT_EQ(row().filePath, "video/screen-1-" + std::to_string(kStart) + "-scrubbed-2.mov");
  const std::vector<Frame> frames = storedFrames();
  ASSERT_EQ(frames.size(), 4u);
  // Not found again: the whole frame is covered.
  const auto whole = FrameRedactor::redact(original[0].image, {NormalizedRect::unit()});
  EXPECT_GT(psnr(*frames[0].image, *whole), 30.0);
  EXPECT_LT(psnr(*frames[0].image, *original[0].image), 25.0);
  EXPECT_TRUE(run().nothingToDo);
}

// A frame of an affected moment that the recogniser cannot read within its bound (a picture of fine
// ink beside the card) is covered whole, as one whose card it cannot find again; the others are
// kept as they were. A reading ended by a stop rewrites nothing and leaves the chunk to do.
TEST_F(SensitiveScrubberIntegrationTest, AFrameWhoseReadingIsCutOffIsCoveredWhole) {
  makeChunk(false);
  const std::string stored = row().filePath;
  ocr.cutOff(RecognitionCutOff::Cause::stopped);
  EXPECT_EQ(run().chunksFailed, 1);
  EXPECT_EQ(row().filePath, stored) << "the original is kept for the next run";

  ocr.cutOff(RecognitionCutOff::Cause::overBound);
  const SensitiveScrubRun::Result result = run();
  EXPECT_EQ(result.chunksRewritten, 1);
  const std::vector<Frame> frames = storedFrames();
  ASSERT_EQ(frames.size(), original.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!kShowsCard[i]) {
      EXPECT_GT(psnr(*frames[i].image, *original[i].image), 30.0) << "frame " << i;
      continue;
    }
    const auto whole = FrameRedactor::redact(original[i].image, {NormalizedRect::unit()});
    EXPECT_GT(psnr(*frames[i].image, *whole), 30.0) << "frame " << i;
    EXPECT_LT(psnr(*frames[i].image, *original[i].image), 25.0) << "frame " << i;
  }
}

TEST_F(SensitiveScrubberIntegrationTest, AFailedRewriteKeepsTheOldChunkLeavesNoPlaintextAndIsRetried) {
  makeChunk(true);
  withVault = true;
  const std::string stored = row().filePath;
  auto script = std::make_shared<testing::EncoderScript>();
  script->failAppend = VideoCodecError::Code::appendFailed;
  const SensitiveScrubRun::Result failed = run(false, nullptr, std::make_shared<testing::ScriptedChunkEncoderFactory>(script));
  EXPECT_EQ(failed.chunksFailed, 1);
  EXPECT_EQ(failed.exitStatus(), 1);
  EXPECT_NE(std::find(printed.begin(), printed.end(),
                      "  ⚠️ chunk " + std::to_string(kStart) + " re-encode FAILED: chunk " + std::to_string(kStart) +
                          " could not be re-encoded: scripted append failure — original retained, rerun after fixing"),
            printed.end());
  EXPECT_EQ(printed.back(), "scrub-sensitive: ⚠️ 1 chunk(s) NOT scrubbed — the card pixels are still in those files");
  EXPECT_EQ(row().filePath, stored);
  EXPECT_EQ(videoFiles(), (std::vector<std::string>{fs::path(stored).filename().string()}));
  EXPECT_TRUE(runtimeIsEmpty());

  // The text events bring the chunk back although no card is left in the text.
  const SensitiveScrubRun::Result retried = run();
  EXPECT_EQ(retried.textRows, 0);
  EXPECT_EQ(retried.chunksRewritten, 1);
  expectScrubbedFrames(storedFrames(), kShowsCard);
  EXPECT_TRUE(runtimeIsEmpty());
}

TEST_F(SensitiveScrubberIntegrationTest, AnUnreadableChunkFailsWithoutTouchingIt) {
  makeChunk(false);
  const fs::path file = dir.path() / row().filePath;
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a movie"; }
  const auto chunks = scrubber().affectedChunks(scrubber().scanText());
  ASSERT_EQ(chunks.size(), 1u);
  try {
    scrubber().scrubChunk(chunks[0], dir.path(), nullptr, ocr);
    FAIL() << "expected a ScrubError";
  } catch (const SensitiveScrubber::ScrubError& error) {
    EXPECT_EQ(error, SensitiveScrubber::ScrubError(SensitiveScrubber::ScrubError::Code::unreadableChunk, kStart, ""));
  }
  EXPECT_EQ(videoFiles(), (std::vector<std::string>{file.filename().string()}));
  EXPECT_TRUE(eventDetails().empty());
}

}  // namespace
}  // namespace orlume
