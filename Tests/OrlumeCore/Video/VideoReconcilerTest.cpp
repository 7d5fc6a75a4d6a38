#include "OrlumeCore/Video/VideoReconciler.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "OrlumeCore/Video/VideoChunk.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

constexpr int64_t kNow = 1'800'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMinAge = 5 * kSecond;

TEST(VideoReconcilerNameTest, ParsesOnlyChunkNames) {
  using VideoReconciler::ChunkName;
  const std::pair<std::string, std::optional<ChunkName>> cases[] = {
      {"screen-x-100.mov", ChunkName{std::nullopt, 100}},
      {"screen-3-100.mov", ChunkName{3, 100}},
      {"screen--3-100.mov", ChunkName{-3, 100}},
      {"screen-+3-+100.mov", ChunkName{3, 100}},
      {"screen-3--100.mov", std::nullopt},
      {"screen-100.mov", std::nullopt},
      {"screen-3-.mov", std::nullopt},
      {"screen--100.mov", std::nullopt},
      {"screen-3-100.mov.enc", std::nullopt},
      {"screen-3-100-scrubbed.mov", std::nullopt},
      {"screen-y-100.mov", std::nullopt},
      {"screen-3-1e5.mov", std::nullopt},
      {"screen-3-9223372036854775808.mov", std::nullopt},
      {"screen--9223372036854775808-9223372036854775807.mov",
       ChunkName{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}},
      {"screen-3-100.MOV", std::nullopt},
      {"mic-100.caf", std::nullopt},
      {"screen-.mov", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(VideoReconciler::parse(name), expected) << name;
  // Every name the writer makes parses back to its parts.
  for (const std::optional<int64_t> display : {std::optional<int64_t>(), std::optional<int64_t>(0),
                                               std::optional<int64_t>(42), std::optional<int64_t>(-7)}) {
    EXPECT_EQ(VideoReconciler::parse(VideoChunk::fileName(display, 1'700'000'000'123'456'789)),
              (ChunkName{display, 1'700'000'000'123'456'789}));
  }
}

class VideoReconcilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(video);
    pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  }

  // A file of `content` last modified `ageNanos` before kNow.
  void makeFile(const std::string& name, const std::string& content, int64_t ageNanos = 60 * kSecond) {
    std::ofstream(video / name, std::ios::binary) << content;
    const int64_t modified = kNow - ageNanos;
    const timespec times[2] = {{modified / kSecond, modified % kSecond}, {modified / kSecond, modified % kSecond}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (video / name).c_str(), times, 0), 0);
  }

  int64_t reconcile() {
    return VideoReconciler::reconcile(video, pool, nullptr, "video", kMinAge, [] { return kNow; }, [] { return int64_t{0}; },
                                      [this](std::string_view line) { log.emplace_back(line); });
  }

  std::vector<std::string> names() {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(video)) result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }

  TemporaryDirectory dir;
  fs::path video = dir / "video";
  std::shared_ptr<DatabasePool> pool;
  std::vector<std::string> log;
};

TEST_F(VideoReconcilerTest, AnEmptyOrMissingFolderGivesZeroQuietly) {
  EXPECT_EQ(reconcile(), 0);
  EXPECT_EQ(VideoReconciler::reconcile(dir / "absent", pool, nullptr, "video", kMinAge), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(VideoReconcilerTest, PlaintextBesideItsSealedCopyGoesWhateverItsAge) {
  makeFile("screen-2-100.mov", "plain", 0);
  makeFile("screen-2-100.mov.enc", "sealed");
  makeFile("screen-2-200.mov.enc", "sealed alone");
  makeFile("screen-2-300-scrubbed.mov", "");
  makeFile("notes.txt", "");
  EXPECT_EQ(reconcile(), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt", "screen-2-100.mov.enc", "screen-2-200.mov.enc",
                                               "screen-2-300-scrubbed.mov"}));
  EXPECT_EQ(log, std::vector<std::string>{
                     "video: reconcile \u2014 dropped plaintext duplicate screen-2-100.mov (encrypted copy exists)"});
}

TEST_F(VideoReconcilerTest, EmptyAndUnreadableStraysGoButYoungFilesStay) {
  makeFile("screen-1-100.mov", "", 6 * kSecond);
  makeFile("screen-1-200.mov", "not a movie at all");
  makeFile("screen-1-300.mov", "", 4 * kSecond);
  EXPECT_EQ(reconcile(), 0);
  EXPECT_EQ(names(), std::vector<std::string>{"screen-1-300.mov"});
  EXPECT_EQ(log, (std::vector<std::string>{"video: reconcile \u2014 deleted empty/zero-duration stray screen-1-100.mov",
                                           "video: reconcile \u2014 deleted empty/zero-duration stray screen-1-200.mov"}));
}

TEST_F(VideoReconcilerTest, NeverDeletesAFileThatALiveRowPointsAt) {
  makeFile("screen-1-100.mov", "");
  makeFile("screen-1-200.mov", "");
  pool->write([](DatabaseConnection& c) {
    VideoChunk(CaptureInstant{100, 5, 0, 1}, 1, "video/screen-1-100.mov").insert(c);
    VideoChunk gone(CaptureInstant{200, 5, 0, 1}, 1, "video/screen-1-200.mov");
    gone.deletedAt = 1;
    gone.insert(c);
  });
  reconcile();
  EXPECT_EQ(names(), std::vector<std::string>{"screen-1-100.mov"});
  const auto row = pool->read([](DatabaseConnection& c) { return VideoChunk::fetchOne(c, 100); });
  ASSERT_TRUE(row);
  EXPECT_EQ(row->endedWallclock, 100);  // no frames: it covers only its start
  EXPECT_EQ(row->durationMs, 0);
}

}  // namespace
}  // namespace orlume
