// The segment file's bytes, and that every state a recording can be left in reads back, through
// our reader and through libsndfile alike: closed, killed between two buffers or between a
// buffer and its length, torn in the middle of a frame, and the files written through libsndfile
// before. Recorded sealed, the same bytes come out of the sealed file, killed or not.
#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"
#include "OrlumeCore/Audio/Linux/FFmpegAudio.hpp"
#include "OrlumeCore/Crypto/MediaCrypto.hpp"
#include "OrlumeCore/Crypto/SealingMediaFile.hpp"
#include "Support/FileSizeLimit.hpp"
#include "Support/RecordedSound.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t bigEndianAt(const std::vector<unsigned char>& bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = value << 8 | bytes.at(at + i);
  return value;
}

// Distinct, exactly representable values: frame f, channel c holds (f * channels + c) / 1024.
std::vector<float> ramp(int64_t frames, int channels, int64_t first = 0) {
  std::vector<float> samples(static_cast<size_t>(frames * channels));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(static_cast<int64_t>(i) + first * channels) / 1024.0f;
  }
  return samples;
}

// Every channel of the file at its own rate, interleaved again.
std::vector<float> readInterleaved(const fs::path& file) {
  AudioFileReader reader(file);
  std::vector<float> interleaved;
  std::vector<std::vector<float>> planes;
  while (const int64_t n = reader.read(planes, 4096)) {
    for (int64_t f = 0; f < n; ++f) {
      for (const auto& plane : planes) interleaved.push_back(plane[static_cast<size_t>(f)]);
    }
  }
  return interleaved;
}

// Most cases look at the file after each append; the recorder gathers about a second first.
constexpr CafSegmentFile::FramesPerWrite everyAppend = 1;

class CafSegmentFileTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
};

TEST_F(CafSegmentFileTest, WritesBigEndianFloatPCMWithTheLengthOfWhatWasAppended) {
  struct Case {
    uint32_t rate;
    int channels;
  };
  for (const Case c : {Case{48000, 1}, Case{44100, 2}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channel(s)");
    const fs::path file = dir / ("mic-" + std::to_string(c.rate) + ".caf");
    auto segment = CafSegmentFile::create(file, c.rate, c.channels, everyAppend);
    ASSERT_TRUE(segment);
    ASSERT_EQ(segment->append(ramp(3, c.channels).data(), 3), std::nullopt);

    std::vector<unsigned char> open = bytesOf(file);
    const size_t frameBytes = 4 * static_cast<size_t>(c.channels);
    ASSERT_EQ(open.size(), CafSegmentFile::dataOffset + 3 * frameBytes);
    EXPECT_EQ(std::string(open.begin(), open.begin() + 4), "caff");
    EXPECT_EQ(bigEndianAt(open, 4, 2), 1u);                          // version
    EXPECT_EQ(std::string(open.begin() + 8, open.begin() + 12), "desc");
    EXPECT_EQ(bigEndianAt(open, 12, 8), 32u);
    double rate = 0;
    const uint64_t rateBits = bigEndianAt(open, 20, 8);
    std::memcpy(&rate, &rateBits, sizeof rate);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(std::string(open.begin() + 28, open.begin() + 32), "lpcm");
    EXPECT_EQ(bigEndianAt(open, 32, 4), 1u);                         // float, big-endian
    EXPECT_EQ(bigEndianAt(open, 36, 4), frameBytes);                 // bytes per packet
    EXPECT_EQ(bigEndianAt(open, 40, 4), 1u);                         // frames per packet
    EXPECT_EQ(bigEndianAt(open, 44, 4), static_cast<uint64_t>(c.channels));
    EXPECT_EQ(bigEndianAt(open, 48, 4), 32u);                        // bits per channel
    EXPECT_EQ(std::string(open.begin() + 52, open.begin() + 56), "data");
    EXPECT_EQ(bigEndianAt(open, 56, 8), 4 + 3 * frameBytes);        // the edit count and the samples
    const uint32_t second = static_cast<uint32_t>(bigEndianAt(open, CafSegmentFile::dataOffset + 4, 4));
    float value = 0;
    std::memcpy(&value, &second, sizeof value);
    EXPECT_EQ(value, 1.0f / 1024.0f);

    segment.reset();
    EXPECT_EQ(bytesOf(file), open);
    EXPECT_EQ(readInterleaved(file), ramp(3, c.channels));
  }
}

TEST_F(CafSegmentFileTest, ARecordingWhoseWriterWasKilledReadsEveryFrameWhoseLengthWasWritten) {
  const fs::path live = dir / "system-1.caf";
  auto segment = CafSegmentFile::create(live, 48000, 2, everyAppend);
  ASSERT_TRUE(segment);
  for (int64_t block = 0; block < 12; ++block) {
    ASSERT_EQ(segment->append(ramp(4096, 2, block * 4096).data(), 4096), std::nullopt);
  }
  // Killed between two buffers: the file as it is between two appends.
  const fs::path betweenBuffers = dir / "system-2.caf";
  fs::copy_file(live, betweenBuffers);
  // Killed after a buffer's samples reached the file but before its length did.
  const fs::path beforeLength = dir / "system-3.caf";
  fs::copy_file(live, beforeLength);
  {
    const std::vector<float> next = ramp(4096, 2, 12 * 4096);
    std::ofstream(beforeLength, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(next.data()), static_cast<std::streamsize>(next.size() * sizeof(float)));
  }

  for (const fs::path& killed : {betweenBuffers, beforeLength}) {
    SCOPED_TRACE(killed.filename().string());
    EXPECT_EQ(readInterleaved(killed), ramp(12 * 4096, 2));
    const testing::RecordedSound other = testing::readRecordedSound(killed);  // libsndfile
    EXPECT_EQ(other.frames, 12 * 4096);
    EXPECT_EQ(other.channels, 2);
  }
  // The length the boot-time reconciler records.
  const auto summary = FFmpegAudio::summarize(betweenBuffers);
  ASSERT_TRUE(summary);
  EXPECT_NEAR(summary->durationSeconds, 12 * 4096 / 48000.0, 1e-6);
  EXPECT_EQ(summary->sampleRate, 48000);
  EXPECT_EQ(summary->channels, 2);
}

using testing::FileSizeLimit;

TEST_F(CafSegmentFileTest, AWriteThatStopsInsideAFrameLeavesNoTornFrameBehind) {
  const fs::path file = dir / "mic-1.caf";
  auto segment = CafSegmentFile::create(file, 48000, 2, everyAppend);
  ASSERT_TRUE(segment);
  ASSERT_EQ(segment->append(ramp(10, 2).data(), 10), std::nullopt);
  {
    // Room for 4.5 of the next 8 frames: four whole ones and half of the fifth reach the disk.
    const FileSizeLimit limit(static_cast<rlim_t>(CafSegmentFile::dataOffset + 14 * 8 + 4));
    EXPECT_NE(segment->append(ramp(8, 2, 10).data(), 8), std::nullopt);
  }
  const fs::path failed = dir / "mic-2.caf";
  fs::copy_file(file, failed);
  EXPECT_EQ(readInterleaved(failed), ramp(14, 2));
  // The next buffer follows the last whole frame, over the torn one.
  ASSERT_EQ(segment->append(ramp(5, 2, 14).data(), 5), std::nullopt);
  segment.reset();

  EXPECT_EQ(readInterleaved(file), ramp(19, 2));
  EXPECT_EQ(fs::file_size(file), static_cast<uintmax_t>(CafSegmentFile::dataOffset + 19 * 8));
}

TEST_F(CafSegmentFileTest, FilesWrittenThroughLibsndfileStillReadAndNewOnesReadThroughIt) {
  // How recordings were written before: libsndfile's CAF writer, its header rewritten after
  // every append.
  const fs::path file = dir / "mic-1.caf";
  SF_INFO format{};
  format.samplerate = 48000;
  format.channels = 2;
  format.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
  SNDFILE* old = sf_open(file.c_str(), SFM_WRITE, &format);
  ASSERT_NE(old, nullptr);
  sf_command(old, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  const std::vector<float> samples = ramp(6000, 2);
  ASSERT_EQ(sf_writef_float(old, samples.data(), 3000), 3000);
  fs::copy_file(file, dir / "mic-2.caf");  // killed between two appends
  ASSERT_EQ(sf_writef_float(old, samples.data() + 6000, 3000), 3000);
  sf_close(old);

  EXPECT_EQ(readInterleaved(file), samples);
  EXPECT_EQ(readInterleaved(dir / "mic-2.caf"), ramp(3000, 2));
  // And the other way round: what is written now reads through libsndfile as before.
  auto segment = CafSegmentFile::create(dir / "mic-3.caf", 48000, 2);
  ASSERT_TRUE(segment);
  ASSERT_EQ(segment->append(samples.data(), 6000), std::nullopt);
  segment.reset();
  SF_INFO info{};
  SNDFILE* current = sf_open((dir / "mic-3.caf").c_str(), SFM_READ, &info);
  ASSERT_NE(current, nullptr);
  std::vector<float> back(samples.size());
  EXPECT_EQ(sf_readf_float(current, back.data(), 6000), 6000);
  sf_close(current);
  EXPECT_EQ(back, samples);
  const auto summary = FFmpegAudio::summarize(file);
  ASSERT_TRUE(summary);
  EXPECT_NEAR(summary->durationSeconds, 6000 / 48000.0, 1e-6);
}

TEST_F(CafSegmentFileTest, RecordedSealedTheClosedFileOpensToTheBytesOfAPlainRecording) {
  const SymmetricKey key = SymmetricKey::random();
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(std::to_string(channels) + " channel(s)");
    const fs::path plain = dir / ("mic-" + std::to_string(channels) + ".caf");
    const fs::path recorded = dir / ("system-" + std::to_string(channels) + ".caf");
    auto reference = CafSegmentFile::create(plain, 48000, channels, everyAppend);
    auto segment = CafSegmentFile::createSealed(recorded, 48000, channels, key, everyAppend);
    ASSERT_TRUE(reference && segment);
    // Buffers of uneven sizes, so that the samples and the length field fall across blocks.
    int64_t frames = 0;
    for (const int64_t count : {1, 4095, 8192, 3, 700}) {
      ASSERT_EQ(reference->append(ramp(count, channels, frames).data(), count), std::nullopt);
      ASSERT_EQ(segment->append(ramp(count, channels, frames).data(), count), std::nullopt);
      frames += count;
    }
    // While open only the working file exists, and none of it is plaintext.
    const fs::path sealed = recorded.string() + ".enc";
    EXPECT_FALSE(fs::exists(recorded));
    EXPECT_FALSE(fs::exists(sealed));
    const std::vector<unsigned char> working = bytesOf(SealingMediaFile::workingPath(sealed));
    ASSERT_EQ(working.size(), fs::file_size(plain) + MediaCrypto::nonceSizeBytes);
    EXPECT_EQ(std::search(working.begin(), working.end(), std::begin("caff"), std::begin("caff") + 4), working.end());
    reference.reset();
    segment.reset();

    EXPECT_FALSE(fs::exists(SealingMediaFile::workingPath(sealed)));
    const std::vector<uint8_t> opened = MediaCrypto::decryptToData(sealed, key);
    const std::vector<unsigned char> expected = bytesOf(plain);
    EXPECT_EQ(std::vector<unsigned char>(opened.begin(), opened.end()), expected);
    EXPECT_EQ(fs::file_size(sealed), expected.size() + MediaCrypto::overheadBytes);
  }
}

TEST_F(CafSegmentFileTest, ASealedRecordingWhoseWriterDiedIsSealedWithEveryFrameItsLengthCounts) {
  const SymmetricKey key = SymmetricKey::random();
  const fs::path live = dir / "system-1.caf";
  auto segment = CafSegmentFile::createSealed(live, 48000, 2, key, everyAppend);
  ASSERT_TRUE(segment);
  for (int64_t block = 0; block < 12; ++block) {
    ASSERT_EQ(segment->append(ramp(4096, 2, block * 4096).data(), 4096), std::nullopt);
  }
  const fs::path liveWorking = SealingMediaFile::workingPath(live.string() + ".enc");
  // Killed between two buffers.
  const fs::path betweenBuffers = dir / "system-2.caf.enc";
  fs::copy_file(liveWorking, SealingMediaFile::workingPath(betweenBuffers));
  {
    // Killed inside a buffer: 2.5 of its frames reached the disk; the length counts the two
    // whole ones, the torn half lies past it.
    const FileSizeLimit limit(static_cast<rlim_t>(fs::file_size(liveWorking) + 2 * 8 + 4));
    EXPECT_NE(segment->append(ramp(8, 2, 12 * 4096).data(), 8), std::nullopt);
  }
  const fs::path torn = dir / "system-3.caf.enc";
  fs::copy_file(liveWorking, SealingMediaFile::workingPath(torn));
  // Killed before the header was complete: nothing but the nonce and part of the header.
  const fs::path headless = dir / "system-4.caf.enc";
  {
    std::vector<unsigned char> start = bytesOf(liveWorking);
    start.resize(MediaCrypto::nonceSizeBytes + 20);
    std::ofstream(SealingMediaFile::workingPath(headless), std::ios::binary)
        .write(reinterpret_cast<const char*>(start.data()), static_cast<std::streamsize>(start.size()));
  }

  // A wrong key is refused and the working file stays for the right one.
  EXPECT_THROW(CafSegmentFile::finishInterrupted(betweenBuffers, SymmetricKey::random()), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(SealingMediaFile::workingPath(betweenBuffers)));
  EXPECT_FALSE(fs::exists(betweenBuffers));

  struct Case {
    fs::path killed;
    int64_t frames;
  };
  for (const Case& c : {Case{betweenBuffers, 12 * 4096}, Case{torn, 12 * 4096 + 2}}) {
    SCOPED_TRACE(c.killed.filename().string());
    CafSegmentFile::finishInterrupted(c.killed, key);
    EXPECT_FALSE(fs::exists(SealingMediaFile::workingPath(c.killed)));
    const fs::path plain = dir / ("plain-" + c.killed.stem().string());
    MediaCrypto::decryptFile(c.killed, plain, key);
    EXPECT_EQ(readInterleaved(plain), ramp(c.frames, 2));
    EXPECT_EQ(fs::file_size(plain), static_cast<uintmax_t>(CafSegmentFile::dataOffset + c.frames * 8));
  }
  CafSegmentFile::finishInterrupted(headless, key);
  EXPECT_EQ(MediaCrypto::decryptToData(headless, key).size(), 20u);
  // No working file: nothing is made.
  EXPECT_THROW(CafSegmentFile::finishInterrupted(dir / "system-9.caf.enc", key), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir / "system-9.caf.enc"));
}

TEST_F(CafSegmentFileTest, GatheredASecondAtATimeAKilledRecordingReadsEveryFrameItsLengthCounts) {
  // 4096-frame buffers as the sound server delivers them: the twelfth passes one second at
  // 48 kHz and writes all twelve; the next five wait, and closing writes them.
  const SymmetricKey key = SymmetricKey::random();
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "sealed" : "plain");
    const fs::path live = dir / (sealed ? "system-1.caf" : "mic-1.caf");
    auto segment = sealed ? CafSegmentFile::createSealed(live, 48000, 2, key) : CafSegmentFile::create(live, 48000, 2);
    ASSERT_TRUE(segment);
    const fs::path onDisk = sealed ? SealingMediaFile::workingPath(live.string() + ".enc") : live;
    // The file a kill leaves at this moment, as the recorder's next start finds it.
    int kills = 0;
    const auto killedNow = [&]() -> std::vector<float> {
      const std::string name = (sealed ? "system-k" : "mic-k") + std::to_string(++kills) + ".caf";
      if (!sealed) {
        fs::copy_file(onDisk, dir / name);
        return readInterleaved(dir / name);
      }
      const fs::path killed = dir / (name + ".enc");
      fs::copy_file(onDisk, SealingMediaFile::workingPath(killed));
      CafSegmentFile::finishInterrupted(killed, key);
      MediaCrypto::decryptFile(killed, dir / name, key);
      return readInterleaved(dir / name);
    };

    int64_t frames = 0;
    const auto appendBuffers = [&](int count) {
      for (int i = 0; i < count; ++i, frames += 4096) {
        ASSERT_EQ(segment->append(ramp(4096, 2, frames).data(), 4096), std::nullopt);
      }
    };
    appendBuffers(11);
    EXPECT_EQ(killedNow(), std::vector<float>());  // under a second: the header alone
    appendBuffers(1);
    EXPECT_EQ(killedNow(), ramp(12 * 4096, 2));
    appendBuffers(5);
    EXPECT_EQ(killedNow(), ramp(12 * 4096, 2));  // what waits is what a kill loses
    if (!sealed) {
      const testing::RecordedSound other = testing::readRecordedSound(dir / "mic-k3.caf");  // libsndfile
      EXPECT_EQ(other.frames, 12 * 4096);
    }
    segment.reset();
    const fs::path closed = dir / ("closed-" + live.filename().string());
    if (sealed) {
      MediaCrypto::decryptFile(live.string() + ".enc", closed, key);
    } else {
      fs::copy_file(live, closed);
    }
    EXPECT_EQ(readInterleaved(closed), ramp(17 * 4096, 2));
  }
}

TEST_F(CafSegmentFileTest, FlushWritesWhatIsGatheredAndItsLength) {
  const fs::path file = dir / "mic-1.caf";
  auto segment = CafSegmentFile::create(file, 48000, 1);
  ASSERT_TRUE(segment);
  ASSERT_EQ(segment->append(ramp(300, 1).data(), 300), std::nullopt);
  EXPECT_EQ(fs::file_size(file), static_cast<uintmax_t>(CafSegmentFile::dataOffset));
  EXPECT_EQ(segment->flush(), std::nullopt);
  EXPECT_EQ(segment->flush(), std::nullopt);  // nothing gathered: nothing written
  fs::copy_file(file, dir / "mic-2.caf");
  EXPECT_EQ(readInterleaved(dir / "mic-2.caf"), ramp(300, 1));
  EXPECT_EQ(bigEndianAt(bytesOf(file), 56, 8), 4u + 300 * 4);
}

TEST_F(CafSegmentFileTest, AFileThatCannotBeCreatedOrStartedIsNothing) {
  EXPECT_EQ(CafSegmentFile::create(dir / "missing-folder" / "mic-1.caf", 48000, 1), nullptr);
  EXPECT_EQ(CafSegmentFile::create("/dev/full", 48000, 1), nullptr);  // the header cannot be written
  EXPECT_EQ(CafSegmentFile::create(dir / "mic-2.caf", 48000, 0), nullptr);
  const SymmetricKey key = SymmetricKey::random();
  EXPECT_EQ(CafSegmentFile::createSealed(dir / "missing-folder" / "mic-1.caf", 48000, 1, key), nullptr);
  EXPECT_EQ(CafSegmentFile::createSealed(dir / "mic-3.caf", 48000, 0, key), nullptr);
}

}  // namespace
}  // namespace orlume
