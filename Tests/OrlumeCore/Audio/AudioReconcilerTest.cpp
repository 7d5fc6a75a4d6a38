#include "OrlumeCore/Audio/AudioReconciler.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"
#include "OrlumeCore/Crypto/SealingMediaFile.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

constexpr int64_t kNow = 1'800'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMinAge = 5 * kSecond;
constexpr int64_t kOffset = 7200;

TEST(AudioReconcilerNameTest, ParsesOnlySegmentNames) {
  using AudioReconciler::SegmentName;
  const auto mic = AudioSourceKind::microphone;
  const auto system = AudioSourceKind::system;
  const std::pair<std::string, std::optional<SegmentName>> cases[] = {
      {"mic-100.caf", SegmentName{mic, 100}},
      {"system-100.caf", SegmentName{system, 100}},
      {"mic-100.m4a", SegmentName{mic, 100}},
      {"system-0.m4a", SegmentName{system, 0}},
      {"mic-9223372036854775807.caf", SegmentName{mic, std::numeric_limits<int64_t>::max()}},
      {"mic-9223372036854775808.caf", std::nullopt},
      {"MIC-1.caf", std::nullopt},
      {"mic-.caf", std::nullopt},
      {"mic-1.wav", std::nullopt},
      {"mic-1x.caf", std::nullopt},
      {"mic-1.caf.enc", std::nullopt},
      {"mic-1.m4a.enc", std::nullopt},
      {"mic-+1.caf", std::nullopt},
      {"mic--1.caf", std::nullopt},
      {"mic-1.CAF", std::nullopt},
      {"screen-x-1.mov", std::nullopt},
      {"system-1.caf ", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(AudioReconciler::parse(name), expected) << name;
}

class AudioReconcilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(audio);
    fs::create_directories(dir / "runtime");
    pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
    std::array<uint8_t, 32> keyBytes{};
    keyBytes.fill(9);
    vault = std::make_shared<MediaVault>(SymmetricKey(keyBytes), dir / "runtime");
    queue = std::make_unique<JobQueue>(pool, JobQueue::Config::defaults(), [] { return kNow; });
  }

  void age(const std::string& name, int64_t ageNanos) {
    const int64_t modified = kNow - ageNanos;
    const timespec times[2] = {{modified / kSecond, modified % kSecond}, {modified / kSecond, modified % kSecond}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (audio / name).c_str(), times, 0), 0);
  }
  // A file of `content` last modified `ageNanos` before kNow.
  void makeFile(const std::string& name, const std::string& content, int64_t ageNanos = 60 * kSecond) {
    std::ofstream(audio / name, std::ios::binary) << content;
    age(name, ageNanos);
  }
  // A real recorder segment of `seconds` of tone.
  void makeSegment(const std::string& name, double seconds, int64_t ageNanos = 60 * kSecond) {
    testing::writeToneSegment(audio / name, seconds, 440, 0.25);
    age(name, ageNanos);
  }

  int64_t reconcile(std::shared_ptr<const MediaVault> withVault) {
    return AudioReconciler::reconcile(
        audio, pool, withVault, "audio", queue.get(), kMinAge, [] { return kNow; }, [] { return kOffset; },
        [this](std::string_view line) { log.emplace_back(line); });
  }

  std::vector<std::string> names() {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(audio)) result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }
  std::optional<AudioSegment> row(int64_t id) {
    return pool->read([&](DatabaseConnection& c) { return AudioSegment::fetchOne(c, id); });
  }
  void insert(const AudioSegment& segment) {
    pool->write([&](DatabaseConnection& c) { segment.insert(c); });
  }
  // (key, state) of every job.
  std::vector<std::pair<std::string, std::string>> jobs() {
    return pool->read([](DatabaseConnection& c) {
      std::vector<std::pair<std::string, std::string>> result;
      c.forEach("SELECT idempotency_key, state FROM job WHERE type = 'transcription' ORDER BY id",
                [&](Statement& r) { result.emplace_back(r.get<std::string>(0), r.get<std::string>(1)); });
      return result;
    });
  }

  TemporaryDirectory dir;
  fs::path audio = dir / "audio";
  std::shared_ptr<DatabasePool> pool;
  std::shared_ptr<const MediaVault> vault;
  std::unique_ptr<JobQueue> queue;
  std::vector<std::string> log;
};

TEST_F(AudioReconcilerTest, AnEmptyOrMissingFolderGivesZeroQuietly) {
  EXPECT_EQ(reconcile(vault), 0);
  EXPECT_EQ(AudioReconciler::reconcile(dir / "absent", pool, vault, "audio", queue.get(), kMinAge), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(AudioReconcilerTest, PlaintextBesideItsSealedCopyGoesAndASealedFileAloneIsNeverTouched) {
  makeFile("mic-100.caf", "plain", 0);
  makeFile("mic-100.caf.enc", "sealed");
  makeFile("system-200.caf.enc", "sealed alone");
  makeFile("notes.txt", "");
  EXPECT_EQ(reconcile(vault), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"mic-100.caf.enc", "notes.txt", "system-200.caf.enc"}));
  EXPECT_EQ(log, std::vector<std::string>{
                     "audio: reconcile \u2014 dropped plaintext duplicate mic-100.caf (encrypted copy exists)"});
  EXPECT_FALSE(row(200));
  EXPECT_TRUE(jobs().empty());
}

TEST_F(AudioReconcilerTest, ARowNamingAPlaintextDuplicateMovesToTheSealedCopyBeforeTheDelete) {
  makeFile("mic-100.caf", "plain");
  makeFile("mic-100.caf.enc", "sealed");
  insert(AudioSegment(CaptureInstant{100, 1, 0, 1}, AudioSourceKind::microphone, "audio/mic-100.caf", 48000, 2));
  EXPECT_EQ(reconcile(nullptr), 0);
  EXPECT_EQ(names(), std::vector<std::string>{"mic-100.caf.enc"});
  EXPECT_EQ(row(100)->filePath, "audio/mic-100.caf.enc");
}

TEST_F(AudioReconcilerTest, EmptyAndUnreadableStraysGoUnlessYoungOrNamedByALiveRow) {
  makeFile("system-100.caf", "", 6 * kSecond);
  makeFile("system-200.caf", "not audio at all");
  makeFile("system-300.caf", "", 4 * kSecond);
  makeFile("system-400.caf", "");
  makeFile("system-500.caf", "");
  insert(AudioSegment(CaptureInstant{400, 1, 0, 1}, AudioSourceKind::system, "audio/system-400.caf", 48000, 2));
  AudioSegment gone(CaptureInstant{500, 1, 0, 1}, AudioSourceKind::system, "audio/system-500.caf", 48000, 2);
  gone.deletedAt = 7;
  insert(gone);

  EXPECT_EQ(reconcile(nullptr), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"system-300.caf", "system-400.caf"}));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "audio: reconcile \u2014 deleted empty/zero-duration stray system-100.caf",
                     "audio: reconcile \u2014 deleted empty/zero-duration stray system-200.caf",
                     "audio: reconcile \u2014 recovered system-400.caf \u2192 system-400.caf (0 ms, system)",
                     "audio: reconcile \u2014 deleted empty/zero-duration stray system-500.caf",
                     "audio: reconcile \u2014 secured 1 stranded plaintext segment(s) at rest (#88)"}));
  // The row that kept its file still names it, completed as covering only its start.
  EXPECT_EQ(row(400)->filePath, "audio/system-400.caf");
  EXPECT_EQ(row(400)->endedWallclock, 400);
  EXPECT_EQ(row(400)->durationMs, 0);
}

TEST_F(AudioReconcilerTest, SealsAStrayedSegmentWritesItsRowAndQueuesItsTranscription) {
  makeSegment("mic-100.caf", 12.5);
  EXPECT_EQ(reconcile(vault), 1);
  EXPECT_EQ(names(), std::vector<std::string>{"mic-100.caf.enc"});
  const std::optional<AudioSegment> segment = row(100);
  ASSERT_TRUE(segment);
  EXPECT_EQ(segment->source, "microphone");
  EXPECT_EQ(segment->capturedWallclock, 100);
  EXPECT_EQ(segment->capturedMonotonic, 0);
  EXPECT_EQ(segment->bootSession, 0);
  EXPECT_EQ(segment->tzOffset, kOffset);
  EXPECT_EQ(segment->endedWallclock, 12'500'000'100);
  EXPECT_EQ(segment->durationMs, 12500);
  EXPECT_EQ(segment->sampleRate, 48000);
  EXPECT_EQ(segment->channels, 2);
  EXPECT_EQ(segment->filePath, "audio/mic-100.caf.enc");
  EXPECT_FALSE(segment->transcribed);
  EXPECT_FALSE(segment->deletedAt);
  EXPECT_EQ(jobs(), (std::vector<std::pair<std::string, std::string>>{{"transcribe-100", "pending"}}));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "audio: reconcile \u2014 recovered mic-100.caf \u2192 mic-100.caf.enc (12500 ms, microphone)",
                     "audio: reconcile \u2014 secured 1 stranded plaintext segment(s) at rest (#88)"}));
  // The sealed copy opens to the very recording.
  const auto decoded = vault->withDecryptedFile(audio / "mic-100.caf.enc",
                                                [](const fs::path& plain) { return testing::decodeAudio(plain); });
  EXPECT_EQ(decoded.firstChannel.size(), 12.5 * 48000);
}

TEST_F(AudioReconcilerTest, ASegmentRecordedSealedWhoseWriterDiedIsSealedAndRecorded) {
  // Recorded sealed as the daemon does; the working file is copied away before the writer
  // closes, as a writer killed at that point leaves it.
  {
    auto writer = CafSegmentFile::createSealed(audio / "mic-1.caf", 48000, 2, vault->key());
    ASSERT_TRUE(writer);
    const std::vector<float> block(2 * 4800, 0.25f);
    for (int i = 0; i < 25; ++i) ASSERT_EQ(writer->append(block.data(), 4800), std::nullopt);
    ASSERT_EQ(writer->flush(), std::nullopt);  // killed just after a write
    for (const std::string name : {"mic-100", "system-200", "mic-300", "mic-400"}) {
      fs::copy_file(audio / "mic-1.caf.enc.part", audio / (name + ".caf.enc.part"));
    }
  }
  fs::remove(audio / "mic-1.caf.enc");
  age("mic-100.caf.enc.part", 60 * kSecond);
  age("system-200.caf.enc.part", 60 * kSecond);
  age("mic-300.caf.enc.part", kSecond);  // still being written, for all we know
  age("mic-400.caf.enc.part", 60 * kSecond);
  makeFile("mic-400.caf.enc", "finished");  // the finished file wins
  makeFile("mic-x.caf.enc.part", "not a segment");

  // Without the key nothing can be sealed: every working file waits.
  EXPECT_EQ(reconcile(nullptr), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"mic-100.caf.enc.part", "mic-300.caf.enc.part", "mic-400.caf.enc",
                                               "mic-400.caf.enc.part", "mic-x.caf.enc.part",
                                               "system-200.caf.enc.part"}));

  EXPECT_EQ(reconcile(vault), 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"mic-100.caf.enc", "mic-300.caf.enc.part", "mic-400.caf.enc",
                                               "mic-x.caf.enc.part", "system-200.caf.enc"}));
  for (const int64_t id : {100, 200}) {
    SCOPED_TRACE(id);
    const std::optional<AudioSegment> segment = row(id);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->durationMs, 2500);
    EXPECT_EQ(segment->sampleRate, 48000);
    EXPECT_EQ(segment->channels, 2);
    EXPECT_FALSE(segment->transcribed);
  }
  EXPECT_EQ(row(100)->filePath, "audio/mic-100.caf.enc");
  EXPECT_EQ(row(200)->filePath, "audio/system-200.caf.enc");
  EXPECT_EQ(row(200)->source, "system");
  EXPECT_EQ(jobs(), (std::vector<std::pair<std::string, std::string>>{{"transcribe-100", "pending"},
                                                                      {"transcribe-200", "pending"}}));
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "audio: reconcile \u2014 dropped unfinished duplicate mic-400.caf.enc.part (encrypted copy exists)"),
            1);
  const auto decoded = vault->withDecryptedFile(audio / "system-200.caf.enc",
                                                [](const fs::path& plain) { return testing::decodeAudio(plain); });
  EXPECT_EQ(decoded.firstChannel.size(), 25u * 4800);
}

TEST_F(AudioReconcilerTest, ExistingRowsKeepTheirValuesAndOnlyLiveUntranscribedOnesGetAJob) {
  makeSegment("mic-100.caf", 1.0);
  makeSegment("mic-200.caf", 1.0);
  makeSegment("system-300.caf", 1.0);
  AudioSegment transcribed(CaptureInstant{100, 11, 60, 3}, AudioSourceKind::microphone, "audio/old", std::nullopt, 1);
  transcribed.transcribed = true;
  transcribed.durationMs = 999;
  insert(transcribed);
  AudioSegment gone(CaptureInstant{200, 12, 60, 3}, AudioSourceKind::microphone, "audio/old", 16000, std::nullopt);
  gone.deletedAt = 5;
  insert(gone);
  insert(AudioSegment(CaptureInstant{300, 13, 60, 3}, AudioSourceKind::system, std::nullopt, std::nullopt,
                      std::nullopt));

  EXPECT_EQ(reconcile(vault), 3);
  const AudioSegment first = *row(100);
  EXPECT_EQ(first.capturedMonotonic, 11);
  EXPECT_EQ(first.bootSession, 3);
  EXPECT_EQ(first.durationMs, 999);             // kept
  EXPECT_EQ(first.endedWallclock, 1'000'000'100);  // filled
  EXPECT_EQ(first.sampleRate, 48000);           // filled
  EXPECT_EQ(first.channels, 1);                 // kept
  EXPECT_EQ(first.filePath, "audio/mic-100.caf.enc");
  EXPECT_TRUE(first.transcribed);
  EXPECT_EQ(row(200)->filePath, "audio/mic-200.caf.enc");
  EXPECT_EQ(row(200)->sampleRate, 16000);
  EXPECT_EQ(row(200)->deletedAt, 5);
  EXPECT_EQ(row(300)->filePath, "audio/system-300.caf.enc");
  EXPECT_EQ(jobs(), (std::vector<std::pair<std::string, std::string>>{{"transcribe-300", "pending"}}));
}

TEST_F(AudioReconcilerTest, CandidatesGoInNameOrderAndPlaintextIsCountedAgainOnEveryStartWithoutAVault) {
  makeSegment("system-1.caf", 0.5);
  makeSegment("mic-2.caf", 0.5);
  makeSegment("mic-10.caf", 0.5);
  EXPECT_EQ(reconcile(nullptr), 3);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_NE(log[0].find("recovered mic-10.caf \u2192 mic-10.caf (500 ms"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("recovered mic-2.caf"), std::string::npos) << log[1];
  EXPECT_NE(log[2].find("recovered system-1.caf"), std::string::npos) << log[2];
  EXPECT_EQ(row(10)->filePath, "audio/mic-10.caf");

  // Without a vault plaintext is the normal form: the next start counts them again, and the
  // queue's keys keep one job per segment.
  log.clear();
  EXPECT_EQ(reconcile(nullptr), 3);
  EXPECT_EQ(jobs().size(), 3u);
}

}  // namespace
}  // namespace orlume
