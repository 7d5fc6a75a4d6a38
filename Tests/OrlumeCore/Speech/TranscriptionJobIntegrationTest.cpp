// The transcription job end to end against the real store, queue, media vault and segment
// files: speech spoken by espeak-ng, recorded as a sealed CAF segment, read back through a
// decrypted copy at 16 kHz by a stand-in engine that reports where the voice lies.
#include <gtest/gtest.h>

#include <cmath>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"
#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"
#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Speech/EnergyVAD.hpp"
#include "OrlumeCore/Speech/Transcript.hpp"
#include "OrlumeCore/Speech/TranscriptionJobHandler.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kSpeech = 1'700'000'000'000'000'000;
constexpr int64_t kSilence = kSpeech + 200'000'000'000;
constexpr int64_t kMissing = kSpeech + 400'000'000'000;

// Hears "speech" wherever 20 ms windows of the 16 kHz mono samples rise above -40 dBFS: one
// utterance from the first such window to the end of the last.
class VoiceSpanEngine final : public TranscriptionEngine {
 public:
  std::string name() const override { return "span:16k"; }
  std::vector<TranscriptUtterance> transcribe(const fs::path& fileURL) override {
    files.push_back(fileURL);
    const std::vector<float> samples = AudioFileReader::readMono(fileURL);
    sampleCount = static_cast<int64_t>(samples.size());
    constexpr size_t window = AudioFileReader::speechSampleRate / 50;
    std::optional<int64_t> first, last;
    for (size_t start = 0; start + window <= samples.size(); start += window) {
      double sum = 0;
      for (size_t i = start; i < start + window; ++i) sum += static_cast<double>(samples[i]) * samples[i];
      if (20 * std::log10(std::sqrt(sum / window) + 1e-12) > -40) {
        if (!first) first = static_cast<int64_t>(start) * 1000 / AudioFileReader::speechSampleRate;
        last = static_cast<int64_t>(start + window) * 1000 / AudioFileReader::speechSampleRate;
      }
    }
    if (!first) return {};
    return {TranscriptUtterance{"speech", *first, *last}};
  }
  std::vector<fs::path> files;
  int64_t sampleCount = 0;
};

class TranscriptionJobIntegrationTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::shared_ptr<MediaVault> vault;
  std::shared_ptr<VoiceSpanEngine> engine = std::make_shared<VoiceSpanEngine>();
  std::shared_ptr<JobQueue> queue = std::make_shared<JobQueue>(pool);

  void SetUp() override {
    fs::create_directories(dir / "audio");
    fs::create_directories(dir / "private");
    vault = std::make_shared<MediaVault>(SymmetricKey::random(), dir / "private");
  }

  // Half a second of silence, then `text` spoken by espeak-ng (22,050 Hz mono), as a sealed
  // system-audio segment with its row and its transcription job.
  void recordSpeech(int64_t id, const std::string& text) {
    const fs::path wav = dir / "spoken.wav";
    testing::ChildProcess speak({.arguments = {"espeak-ng", "-w", wav.string(), text},
                                 .environment = testing::ChildProcess::currentEnvironment()});
    ASSERT_EQ(speak.wait(), 0);
    AudioFileReader reader(wav);
    std::vector<float> samples(static_cast<size_t>(reader.sampleRate() / 2), 0.0f);
    std::vector<std::vector<float>> planes;
    while (reader.read(planes, 4096) > 0) samples.insert(samples.end(), planes[0].begin(), planes[0].end());
    const fs::path file = dir / "audio" / AudioSegmentFileName::recording(AudioSourceKind::system, id);
    auto segment = CafSegmentFile::create(file, static_cast<uint32_t>(reader.sampleRate()), 1);
    ASSERT_TRUE(segment);
    ASSERT_EQ(segment->append(samples.data(), static_cast<int64_t>(samples.size())), std::nullopt);
    segment.reset();
    addRow(id, "audio/" + vault->encrypt(file).filename().string());
  }

  void recordSilence(int64_t id) {
    const fs::path file = dir / "audio" / AudioSegmentFileName::recording(AudioSourceKind::system, id);
    testing::writeToneSegment(file, 2.0, 440, 0.0, 48000, 2);
    addRow(id, "audio/" + vault->encrypt(file).filename().string());
  }

  void addRow(int64_t id, std::string filePath) {
    const AudioSegment row(CaptureInstant{id, id / 1000, 0, 7}, AudioSourceKind::system, std::move(filePath), 48000, 1);
    pool->write([&](DatabaseConnection& c) { row.insert(c); });
    const std::string payload = std::to_string(id);
    queue->enqueue(transcriptionJobType, payload, 0, 5, "transcribe-" + payload);
  }

  template <class T>
  T read(const std::function<T(DatabaseConnection&)>& body) {
    return pool->read(body);
  }
};

TEST_F(TranscriptionJobIntegrationTest, SpeechSilenceAndAMissingFileThroughTheQueue) {
  recordSpeech(kSpeech, "We should ship the release on Friday afternoon.");
  recordSilence(kSilence);
  addRow(kMissing, "audio/" + AudioSegmentFileName::sealed(
                                  AudioSegmentFileName::recording(AudioSourceKind::system, kMissing)));

  auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
  auto handler = std::make_shared<TranscriptionJobHandler>(engine, std::make_shared<EnergyVAD>(-50.0f), pool,
                                                           governor, dir.path(), queue, vault);
  JobWorker worker(queue, "transcription", {{std::string(transcriptionJobType), handler}});
  EXPECT_EQ(worker.drain(10), 3);

  // Speech: one row where the voice lies, after the half second of silence, and a hand-off.
  const std::vector<Transcript> rows =
      read<std::vector<Transcript>>([](DatabaseConnection& c) { return Transcript::fetchForSegment(c, kSpeech); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].source, "system");
  EXPECT_EQ(rows[0].engine, "span:16k");
  EXPECT_GE(*rows[0].startMs, 400);
  EXPECT_LE(*rows[0].startMs, 700);
  EXPECT_GT(*rows[0].endMs, *rows[0].startMs + 1000);
  EXPECT_EQ(rows[0].id, kSpeech + *rows[0].startMs * 1'000'000);
  ASSERT_EQ(engine->files.size(), 1u);  // the silent segment never reached the engine
  EXPECT_EQ(engine->files[0].parent_path(), vault->temporaryDirectory());
  EXPECT_FALSE(fs::exists(engine->files[0]));
  EXPECT_TRUE(fs::is_empty(vault->temporaryDirectory()));

  // Silence: the event and the flag, no rows, no diarization job.
  const auto events = read<std::vector<CaptureStateEvent>>(CaptureStateEvent::fetchAll);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "transcription_skipped_silent");
  EXPECT_EQ(events[0].detail, "segment " + std::to_string(kSilence));
  EXPECT_TRUE(read<std::vector<Transcript>>(
                  [](DatabaseConnection& c) { return Transcript::fetchForSegment(c, kSilence); })
                  .empty());

  const auto flags = read<std::vector<AudioSegment>>(AudioSegment::fetchAll);
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_TRUE(flags[0].transcribed);
  EXPECT_TRUE(flags[1].transcribed);
  EXPECT_FALSE(flags[2].transcribed);  // the missing file

  // The queue: the speech segment's diarization job, and the missing file's job waiting for
  // its retry with the reason.
  const auto summary = read<std::vector<std::pair<std::string, std::string>>>([](DatabaseConnection& c) {
    std::vector<std::pair<std::string, std::string>> jobs;
    c.forEach("SELECT idempotency_key, state || ' ' || coalesce(last_error, '') FROM job ORDER BY id",
              [&](Statement& row) { jobs.emplace_back(row.get<std::string>(0), row.get<std::string>(1)); });
    return jobs;
  });
  const std::string sealedName =
      AudioSegmentFileName::sealed(AudioSegmentFileName::recording(AudioSourceKind::system, kMissing));
  EXPECT_EQ(summary, (std::vector<std::pair<std::string, std::string>>{
                         {"transcribe-" + std::to_string(kSpeech), "done "},
                         {"transcribe-" + std::to_string(kSilence), "done "},
                         {"transcribe-" + std::to_string(kMissing), "pending the audio file " + sealedName + " is missing"},
                         {"diarize-" + std::to_string(kSpeech), "pending "},
                     }));
}

}  // namespace
}  // namespace orlume
