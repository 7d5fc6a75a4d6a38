// Compaction through the real FFmpeg encoder: recorder segments, plain and sealed, become mono
// AAC files that play back as long and as loud as the recording.
#include "OrlumeCore/Audio/AudioCompactor.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "OrlumeCore/Audio/AudioCompactionBatch.hpp"
#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/Linux/FFmpegAudio.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

constexpr double kSeconds = 7.3;
constexpr double kAmplitude = 0.25;  // −12 dBFS peak, −15 dBFS RMS

class AudioCompactorIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "audio");
    fs::create_directories(dir / "runtime");
    std::array<uint8_t, 32> keyBytes{};
    keyBytes.fill(3);
    vault = std::make_shared<MediaVault>(SymmetricKey(keyBytes), dir / "runtime");
  }

  // Playback of a compacted file (through the vault when sealed) has the recording's length and
  // level, and is mono at 24 kHz.
  void expectFaithful(const fs::path& compacted, const testing::DecodedAudio& original) {
    const auto decode = [](const fs::path& plain) {
      return std::make_pair(testing::decodeAudio(plain), FFmpegAudio::summarize(plain));
    };
    const auto [audio, summary] = compacted.extension() == ".enc" ? vault->withDecryptedFile(compacted, decode)
                                                                  : decode(compacted);
    EXPECT_EQ(audio.sampleRate, 24000);
    EXPECT_EQ(audio.channels, 1);
    EXPECT_NEAR(audio.seconds(), original.seconds(), 0.050);
    ASSERT_TRUE(summary);
    EXPECT_NEAR(summary->durationSeconds, original.seconds(), 0.050);
    EXPECT_NEAR(audio.rmsDecibels(0.5, kSeconds - 0.5), original.rmsDecibels(0.5, kSeconds - 0.5), 1.0);
  }

  TemporaryDirectory dir;
  std::shared_ptr<MediaVault> vault;
};

TEST_F(AudioCompactorIntegrationTest, APlainSegmentBecomesAFaithfulMonoAACBesideIt) {
  // Stereo with the same sound on both channels: the mono mix must not be louder than either.
  testing::writeToneSegment(dir / "audio/mic-100.caf", kSeconds, 440, kAmplitude, 48000, 2);
  const testing::DecodedAudio original = testing::decodeAudio(dir / "audio/mic-100.caf");

  const AudioCompactor::Result result = AudioCompactor::compact("audio/mic-100.caf", dir.path(), nullptr,
                                                                AudioCompactor::compactedSampleRate,
                                                                AudioCompactor::compactedBitRate);
  EXPECT_EQ(result.newRelativePath, "audio/mic-100.m4a");
  EXPECT_EQ(result.oldStoredURL, dir / "audio/mic-100.caf");
  EXPECT_TRUE(fs::exists(result.oldStoredURL));  // the caller removes it after the row moved
  EXPECT_EQ(result.oldBytes, static_cast<int64_t>(fs::file_size(dir / "audio/mic-100.caf")));
  EXPECT_EQ(result.newBytes, static_cast<int64_t>(fs::file_size(dir / "audio/mic-100.m4a")));
  // 48 kb/s is 6 kB a second, against 384 kB a second of stereo float.
  EXPECT_LT(result.newBytes, static_cast<int64_t>(kSeconds * 6000 * 1.25));
  expectFaithful(dir / "audio/mic-100.m4a", original);

  // A stored path without a folder part gives a bare new name.
  const AudioCompactor::Result bare =
      AudioCompactor::compact("mic-100.caf", dir / "audio", nullptr, 24000, 48000);
  EXPECT_EQ(bare.newRelativePath, "mic-100.m4a");
}

TEST_F(AudioCompactorIntegrationTest, ASealedSegmentIsReadThroughTheVaultAndItsReplacementIsSealed) {
  testing::writeToneSegment(dir / "audio/system-200.caf", kSeconds, 1000, kAmplitude, 44100, 1);
  const testing::DecodedAudio original = testing::decodeAudio(dir / "audio/system-200.caf");
  vault->encrypt(dir / "audio/system-200.caf");

  const AudioCompactor::Result result = AudioCompactor::compact("audio/system-200.caf.enc", dir.path(), vault.get(),
                                                                AudioCompactor::compactedSampleRate,
                                                                AudioCompactor::compactedBitRate);
  EXPECT_EQ(result.newRelativePath, "audio/system-200.m4a.enc");
  EXPECT_FALSE(fs::exists(dir / "audio/system-200.m4a"));  // no plaintext left beside it
  EXPECT_EQ(result.newBytes, static_cast<int64_t>(fs::file_size(dir / "audio/system-200.m4a.enc")));
  EXPECT_TRUE(fs::is_empty(dir / "runtime"));  // the decrypted copy is gone
  expectFaithful(dir / "audio/system-200.m4a.enc", original);
}

// The names that appear in `folder` while `run` runs.
template <typename Run>
std::vector<std::string> namesAppearingIn(const fs::path& folder, Run&& run) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  run();
  std::vector<std::string> appeared;
  alignas(inotify_event) char buffer[16 * 1024];
  for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      if (event->len > 0) appeared.emplace_back(event->name);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  return appeared;
}

// Whatever the moment a compaction is stopped, the audio folder never held the plaintext
// encoding: every name that appeared in it during the run is a sealed file or the temporary
// name it was written under.
TEST_F(AudioCompactorIntegrationTest, NoPlaintextEncodingEverAppearsInTheAudioFolder) {
  testing::writeToneSegment(dir / "audio/system-300.caf", 2.0, 660, kAmplitude, 48000, 1);
  vault->encrypt(dir / "audio/system-300.caf");

  AudioCompactor::Result result;
  const auto appeared = namesAppearingIn(dir / "audio", [&] {
    result = AudioCompactor::compact("audio/system-300.caf.enc", dir.path(), vault.get(), 24000, 48000);
  });
  EXPECT_EQ(result.newRelativePath, "audio/system-300.m4a.enc");
  EXPECT_NE(std::find(appeared.begin(), appeared.end(), "system-300.m4a.enc"), appeared.end());
  for (const std::string& name : appeared) {
    EXPECT_NE(name.find(".m4a.enc"), std::string::npos) << name << " appeared in the audio folder";
  }
  EXPECT_TRUE(fs::is_empty(dir / "runtime"));  // neither the decrypted source nor the encoding stays
}

// A sealed segment is decrypted as the encoder reads it: no plaintext copy of the recording is
// written to the private folder (only the encoding, before it is sealed), and an encoding of
// bytes whose tag does not check out is never kept.
TEST_F(AudioCompactorIntegrationTest, ASealedSegmentIsEncodedWithoutAPlaintextCopyAndOnlyOnceAuthenticated) {
  testing::writeToneSegment(dir / "audio/system-400.caf", 3.0, 523, kAmplitude, 48000, 2);
  const testing::DecodedAudio original = testing::decodeAudio(dir / "audio/system-400.caf");
  vault->encrypt(dir / "audio/system-400.caf");

  const auto appeared = namesAppearingIn(dir / "runtime", [&] {
    const AudioCompactor::Result result =
        AudioCompactor::compact("audio/system-400.caf.enc", dir.path(), vault.get(), 24000, 48000);
    EXPECT_EQ(result.newRelativePath, "audio/system-400.m4a.enc");
  });
  for (const std::string& name : appeared) {
    EXPECT_EQ(fs::path(name).extension(), ".m4a") << name << " was written to the private folder";
  }
  EXPECT_TRUE(fs::is_empty(dir / "runtime"));
  expectFaithful(dir / "audio/system-400.m4a.enc", original);

  // The tag altered: every sample decodes as recorded, and only the tag, checked at the end,
  // tells. A byte altered among the samples may also make them undecodable or unencodable: the
  // tag still tells.
  fs::remove(dir / "audio/system-400.m4a.enc");
  std::string intact;
  {
    std::ifstream in(dir / "audio/system-400.caf.enc", std::ios::binary);
    intact.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const size_t at : {intact.size() - 1, intact.size() / 2}) {
    std::string altered = intact;
    altered[at] = static_cast<char>(altered[at] ^ 0x41);
    std::ofstream(dir / "audio/system-400.caf.enc", std::ios::binary | std::ios::trunc) << altered;
    try {
      AudioCompactor::compact("audio/system-400.caf.enc", dir.path(), vault.get(), 24000, 48000);
      ADD_FAILURE() << "an altered recording was compacted (byte " << at << ")";
    } catch (const MediaCryptoError& error) {
      EXPECT_EQ(error.code(), MediaCryptoError::Code::authenticationFailure) << error.what();
    }
    EXPECT_FALSE(fs::exists(dir / "audio/system-400.m4a.enc"));
    EXPECT_TRUE(fs::is_empty(dir / "runtime"));
  }
}

TEST_F(AudioCompactorIntegrationTest, FailuresLeaveTheStoredFileAndNoDecryptedCopy) {
  std::ofstream(dir / "audio/mic-1.caf") << "not audio";
  std::ofstream(dir / "audio/mic-3.caf.enc") << "sealed under another key, or damaged";

  struct Case {
    std::string path;
    const MediaVault* vault;
  };
  const Case cases[] = {
      {"audio/mic-1.caf", nullptr},       // unreadable
      {"audio/mic-2.caf", nullptr},       // missing
      {"audio/mic-3.caf.enc", vault.get()},  // fails to open
      {"audio/mic-4.m4a", nullptr},       // already compacted: it would be its own destination
  };
  for (const Case& c : cases) {
    EXPECT_ANY_THROW(AudioCompactor::compact(c.path, dir.path(), c.vault, 24000, 48000)) << c.path;
  }
  EXPECT_TRUE(fs::exists(dir / "audio/mic-1.caf"));
  EXPECT_TRUE(fs::exists(dir / "audio/mic-3.caf.enc"));
  EXPECT_TRUE(fs::is_empty(dir / "runtime"));

  // A file with no audio track at all is told apart from one that cannot be read.
  std::ofstream(dir / "picture.pgm", std::ios::binary) << std::string("P5\n2 2\n255\n\x10\x20\x30\x40", 15);
  try {
    AudioCompactor::transcodeToAAC(dir / "picture.pgm", dir / "out.m4a", 24000, 48000);
    ADD_FAILURE() << "a picture transcoded as audio";
  } catch (const AudioCompactor::CompactError& error) {
    EXPECT_EQ(error.code(), AudioCompactor::CompactError::Code::noAudioTrack) << error.what();
  }
  // Sealed bytes look random. Freshly sealed ones differ on every run, and now and then the
  // decoder's probe takes such bytes for a container without audio; a fixed stream of
  // pseudo-random bytes stands for them so the outcome is the same on every run.
  {
    std::mt19937 random(20261214);
    std::string sealedLooking(16 * 1024, '\0');
    for (char& byte : sealedLooking) byte = static_cast<char>(random() & 0xFF);
    std::ofstream(dir / "junk.caf.enc", std::ios::binary) << sealedLooking;
  }
  try {
    AudioCompactor::transcodeToAAC(dir / "junk.caf.enc", dir / "out.m4a", 24000, 48000);
    ADD_FAILURE() << "sealed-looking bytes decoded as audio";
  } catch (const AudioCompactor::CompactError& error) {
    EXPECT_EQ(error.code(), AudioCompactor::CompactError::Code::readFailed) << error.what();
  }
  EXPECT_EQ(AudioCompactor::fileBytes(dir / "absent"), 0);
}

TEST_F(AudioCompactorIntegrationTest, ABatchRepointsRowsRemovesOldFilesAndLeavesNewAACAlone) {
  auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  const auto add = [&](int64_t id, bool transcribed, const std::string& name) {
    testing::writeToneSegment(dir / "audio" / name, 2.0, 440, kAmplitude, 48000, 1);
    AudioSegment row(CaptureInstant{id, 1, 0, 1}, AudioSourceKind::microphone, "audio/" + name, 48000, 1);
    row.endedWallclock = id + 2'000'000'000;
    row.transcribed = transcribed;
    pool->write([&](DatabaseConnection& c) { row.insert(c); });
  };
  add(100, true, "mic-100.caf");
  vault->encrypt(dir / "audio/mic-100.caf");
  pool->write([](DatabaseConnection& c) { c.execute("UPDATE audio_segment SET file_path = 'audio/mic-100.caf.enc' WHERE id = 100"); });
  add(200, true, "mic-200.m4a");  // already compacted: never a candidate
  add(300, false, "mic-300.caf");  // not transcribed, and young

  AudioCompaction::BatchOptions options;
  options.limit = 5;
  options.mode = AudioBacklog::Mode::both;
  options.pcmMaxAgeNanos = 900'000'000'000;
  options.now = [] { return int64_t{400 + 2'000'000'000}; };
  const AudioCompaction::BatchResult result = AudioCompaction::compactAudioBatch(pool, dir.path(), vault.get(), options);
  EXPECT_EQ(result.count, 1);
  EXPECT_GT(result.oldBytes, result.newBytes);
  EXPECT_FALSE(fs::exists(dir / "audio/mic-100.caf.enc"));
  EXPECT_TRUE(fs::exists(dir / "audio/mic-100.m4a.enc"));
  const auto path = [&](int64_t id) {
    return pool->read([&](DatabaseConnection& c) { return AudioSegment::fetchOne(c, id)->filePath; });
  };
  EXPECT_EQ(path(100), "audio/mic-100.m4a.enc");
  EXPECT_EQ(path(200), "audio/mic-200.m4a");
  EXPECT_EQ(path(300), "audio/mic-300.caf");
}

}  // namespace
}  // namespace orlume
