// The boot reconciler on real chunk movies, including one whose writer was killed mid-chunk.
#include "OrlumeCore/Video/VideoReconciler.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OrlumeCore/Video/AVFrameExtractor.hpp"
#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "OrlumeCore/Video/Linux/FFmpegChunkEncoder.hpp"
#include "OrlumeCore/Video/VideoChunk.hpp"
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

class VideoReconcilerIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(video);
    fs::create_directories(dir / "runtime");
    pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
    std::array<uint8_t, 32> keyBytes{};
    keyBytes.fill(5);
    vault = std::make_shared<MediaVault>(SymmetricKey(keyBytes), dir / "runtime");
  }

  // A movie of two frames, at 0 and at `lastFrameNanos`, lasting `lengthNanos`.
  void makeMovie(const std::string& name, int64_t lastFrameNanos, int64_t lengthNanos) {
    auto encoder = makeFFmpegChunkEncoderFactory()->start(video / name, 64, 48, VideoCompressionConfig::defaultConfig());
    encoder->append(*syntheticScreen(64, 48, 1), 0);
    encoder->append(*syntheticScreen(64, 48, 2), lastFrameNanos);
    encoder->finish(lengthNanos);
  }

  int64_t reconcile(std::shared_ptr<const MediaVault> withVault, int64_t minAgeNanos = 0) {
    return VideoReconciler::reconcile(video, pool, withVault, "video", minAgeNanos, CaptureClock::wallclockNanosNow,
                                      [] { return int64_t{7200}; },
                                      [this](std::string_view line) { log.emplace_back(line); });
  }

  std::optional<VideoChunk> row(int64_t id) {
    return pool->read([&](DatabaseConnection& c) { return VideoChunk::fetchOne(c, id); });
  }

  TemporaryDirectory dir;
  fs::path video = dir / "video";
  std::shared_ptr<DatabasePool> pool;
  std::shared_ptr<MediaVault> vault;
  std::vector<std::string> log;
};

TEST_F(VideoReconcilerIntegrationTest, SealsAStrandedChunkAndWritesItsRowFromTheMovieLength) {
  makeMovie("screen-x-100.mov", 299 * kSecond, 300 * kSecond);
  EXPECT_EQ(reconcile(vault), 1);

  EXPECT_FALSE(fs::exists(video / "screen-x-100.mov"));
  EXPECT_TRUE(fs::exists(video / "screen-x-100.mov.enc"));
  const auto stored = row(100);
  ASSERT_TRUE(stored);
  VideoChunk expected(CaptureInstant{100, 0, 7200, 0}, std::nullopt, "video/screen-x-100.mov.enc");
  expected.endedWallclock = 300'000'000'100;
  expected.durationMs = 300000;
  EXPECT_EQ(*stored, expected);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "video: reconcile \u2014 secured screen-x-100.mov \u2192 screen-x-100.mov.enc (300000 ms, display -)",
                     "video: reconcile \u2014 secured 1 stranded plaintext chunk(s) at rest (#90)"}));
}

TEST_F(VideoReconcilerIntegrationTest, CompletesOpenRowsAndOnlyRepointsClosedOnes) {
  makeMovie("screen-4-100.mov", 2 * kSecond, 3 * kSecond);
  makeMovie("screen-4-900.mov", 2 * kSecond, 3 * kSecond);
  pool->write([](DatabaseConnection& c) {
    VideoChunk(CaptureInstant{100, 11, 3600, 9}, 4, "video/screen-4-100.mov").insert(c);
    VideoChunk closed(CaptureInstant{900, 12, 3600, 9}, 4, "video/screen-4-900.mov");
    closed.endedWallclock = 950;
    closed.durationMs = 0;
    closed.frameCount = 2;
    closed.insert(c);
  });
  EXPECT_EQ(reconcile(nullptr), 2);
  const auto open = row(100);
  EXPECT_EQ(open->endedWallclock, 100 + 3 * kSecond);
  EXPECT_EQ(open->durationMs, 3000);
  EXPECT_EQ(open->displayId, 4);
  EXPECT_EQ(open->bootSession, 9);
  EXPECT_EQ(open->filePath, "video/screen-4-100.mov");
  const auto closed = row(900);
  EXPECT_EQ(closed->endedWallclock, 950);
  EXPECT_EQ(closed->durationMs, 0);
  EXPECT_EQ(closed->frameCount, 2);
  // Young files are left to whoever is still writing them.
  log.clear();
  EXPECT_EQ(reconcile(nullptr, 3600 * kSecond), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(VideoReconcilerIntegrationTest, AChunkCutOffByAKilledWriterIsRepairedUpToItsLastCompleteFrame) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer process: three frames, 2 s apart, then it waits to be killed mid-chunk.
    ::close(ready[0]);
    auto childPool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
    HEVCChunkWriter writer(video, "video", std::make_shared<DatabaseVideoChunkSink>(childPool));
    for (int i = 0; i < 3; ++i) {
      const int64_t t = kStart + i * 2 * kSecond;
      writer.append({syntheticScreen(320, 200, static_cast<uint32_t>(i + 1))}, 6, {t, t - kStart + 1, 0, 1});
    }
    const char done = 'x';
    (void)!::write(ready[1], &done, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  const std::string name = "screen-6-" + std::to_string(kStart) + ".mov";
  ASSERT_TRUE(fs::exists(video / name));
  ASSERT_FALSE(row(kStart)->endedWallclock);  // the row written when the chunk opened

  EXPECT_EQ(reconcile(vault), 1);
  EXPECT_TRUE(fs::exists(video / (name + ".enc")));
  EXPECT_FALSE(fs::exists(video / name));
  const auto repaired = row(kStart);
  // The first two frames reached the disk; the second lasts until the lost third began.
  EXPECT_EQ(repaired->endedWallclock, kStart + 4 * kSecond);
  EXPECT_EQ(repaired->durationMs, 4000);
  EXPECT_EQ(repaired->filePath, "video/" + name + ".enc");

  AVFrameExtractor frames(dir.path(), pool, vault);
  const auto second = frames.extract(FrameLocator(6, kStart + 2 * kSecond));
  ASSERT_TRUE(second);
  EXPECT_GE(psnr(*second, *syntheticScreen(320, 200, 2)), 30.0);
  const auto atTheCut = frames.extract(FrameLocator(6, kStart + 4 * kSecond));
  ASSERT_TRUE(atTheCut);
  EXPECT_GE(psnr(*atTheCut, *syntheticScreen(320, 200, 2)), 30.0);
}

}  // namespace
}  // namespace orlume
