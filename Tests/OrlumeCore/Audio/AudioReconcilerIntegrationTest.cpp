// The boot reconciler after a recorder process was killed mid-segment: what reached the disk is
// sealed, recorded and queued for transcription, and the sealed copy plays back.
#include "OrlumeCore/Audio/AudioReconciler.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kStart = 1'700'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;

TEST(AudioReconcilerIntegrationTest, ASegmentCutOffByAKilledRecorderIsSecuredUpToItsLastAppend) {
  testing::TemporaryDirectory dir;
  const fs::path audio = dir / "audio";
  fs::create_directories(audio);
  fs::create_directories(dir / "runtime");
  const std::string name = "system-" + std::to_string(kStart) + ".caf";

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The recorder: three seconds of 48 kHz stereo in 100 ms appends, then it waits to be killed
    // with the segment still open.
    ::close(ready[0]);
    auto segment = CafSegmentFile::create(audio / name, 48000, 2);
    std::vector<float> block(4800 * 2, 0.1f);
    for (int i = 0; i < 30 && segment; ++i) segment->append(block.data(), 4800);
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

  auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::array<uint8_t, 32> keyBytes{};
  keyBytes.fill(7);
  const auto vault = std::make_shared<const MediaVault>(SymmetricKey(keyBytes), dir / "runtime");
  JobQueue queue(pool);
  std::vector<std::string> log;
  // The daemon's next start, a minute later.
  const int64_t secured = AudioReconciler::reconcile(
      audio, pool, vault, "audio", &queue, 5 * kSecond, [] { return CaptureClock::wallclockNanosNow() + 60 * kSecond; },
      {}, [&](std::string_view line) { log.emplace_back(line); });

  EXPECT_EQ(secured, 1);
  EXPECT_FALSE(fs::exists(audio / name));
  ASSERT_TRUE(fs::exists(audio / (name + ".enc")));
  const auto row = pool->read([](DatabaseConnection& c) { return AudioSegment::fetchOne(c, kStart); });
  ASSERT_TRUE(row);
  EXPECT_EQ(row->durationMs, 3000);
  EXPECT_EQ(row->endedWallclock, kStart + 3 * kSecond);
  EXPECT_EQ(row->source, "system");
  EXPECT_EQ(row->filePath, "audio/" + name + ".enc");
  EXPECT_EQ(queue.stats().pending, 1);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "audio: reconcile \u2014 recovered " + name + " \u2192 " + name + ".enc (3000 ms, system)");
  const auto decoded = vault->withDecryptedFile(audio / (name + ".enc"), [](const fs::path& plain) {
    return testing::decodeAudio(plain);
  });
  EXPECT_EQ(decoded.firstChannel.size(), 3u * 48000);
}

}  // namespace
}  // namespace orlume
