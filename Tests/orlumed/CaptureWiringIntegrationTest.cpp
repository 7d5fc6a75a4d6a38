// The daemon's media writers against the real codec: which writers exist under each media
// policy, where chunks land, whether they are sealed, and the chunk limits they are given.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "OrlumeCore/Audio/CrossChannelAudioLiveness.hpp"
#include "OrlumeCore/Video/VideoChunk.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlumed/CaptureWiring.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kStart = 1'700'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;

CaptureInstant at(int64_t wallclock) { return {wallclock, wallclock - kStart + kSecond, 0, 1}; }

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

MediaPolicy policyOf(MediaPolicy::Kind kind, const fs::path& temporaryFolder) {
  MediaPolicy policy;
  policy.kind = kind;
  if (kind == MediaPolicy::Kind::sealed) {
    std::array<uint8_t, 32> keyBytes{};
    keyBytes.fill(7);
    policy.vault.emplace(SymmetricKey(keyBytes), temporaryFolder);
  }
  if (kind == MediaPolicy::Kind::withheld) policy.reason = "keyring locked";
  return policy;
}

TEST(CaptureWiringIntegrationTest, MediaWritersFollowTheMediaPolicy) {
  struct Case {
    MediaPolicy::Kind kind;
    bool writesMedia;
    std::string suffix;  // of the stored chunk files
  };
  const std::vector<Case> cases = {
      {MediaPolicy::Kind::sealed, true, ".mov.enc"},
      {MediaPolicy::Kind::plaintext, true, ".mov"},
      {MediaPolicy::Kind::withheld, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    testing::TemporaryDirectory dir;
    fs::create_directories(dir / "runtime");
    auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
    std::vector<std::string> log;
    const MediaWriters writers = makeMediaWriters(pool, policyOf(c.kind, dir / "runtime"), nullptr,
                                                  [&log](std::string_view line) { log.emplace_back(line); });
    if (!c.writesMedia) {
      EXPECT_EQ(writers.video, nullptr);
      EXPECT_EQ(writers.audio, nullptr);
      EXPECT_FALSE(fs::exists(dir / "video"));
      continue;
    }
    ASSERT_NE(writers.video, nullptr);
    ASSERT_NE(writers.audio, nullptr);
    // Both channels are there and report their signal: the cross-channel contract exists.
    const auto contract = writers.audio->crossChannelContract(180 * kSecond, 20 * kSecond);
    ASSERT_TRUE(contract.has_value());
    EXPECT_EQ(contract->name, CrossChannelAudioLiveness::contractName);
    EXPECT_FALSE(writers.audio->isCapturing());

    // The same screen 2 s later is a near duplicate; a frame 301 s after the start opens a
    // second chunk, since chunks last at most 300 s.
    const auto screen = testing::syntheticScreen(320, 200, 1);
    writers.video->append({screen}, 2, at(kStart));
    writers.video->append({screen}, 2, at(kStart + 2 * kSecond));
    writers.video->append({testing::syntheticScreen(320, 200, 2)}, 2, at(kStart + 301 * kSecond));
    writers.video->finalize();

    const std::vector<VideoChunk> rows = pool->read([](DatabaseConnection& db) { return VideoChunk::fetchAll(db); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, kStart);
    EXPECT_EQ(rows[0].frameCount, 1);
    EXPECT_EQ(rows[0].dedupedCount, 1);
    EXPECT_EQ(rows[1].id, kStart + 301 * kSecond);
    const std::vector<std::string> expected = {"screen-2-" + std::to_string(kStart) + c.suffix,
                                               "screen-2-" + std::to_string(kStart + 301 * kSecond) + c.suffix};
    EXPECT_EQ(namesIn(dir / "video"), expected);
    EXPECT_EQ(rows[0].filePath, "video/" + expected[0]);
    EXPECT_EQ(rows[1].filePath, "video/" + expected[1]);
  }
}

}  // namespace
}  // namespace orlume::daemon
