// The speech recogniser on the real library path: a small model with random weights, written by
// the test in whisper.cpp's file format, loaded lazily and run by the transcription job over a
// sealed segment of the real store. The text it hears is noise; the plumbing is real.
#include <gtest/gtest.h>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Speech/AuralisTranscriptionEngine.hpp"
#include "OrlumeCore/Speech/EnergyVAD.hpp"
#include "OrlumeCore/Speech/Transcript.hpp"
#include "OrlumeCore/Speech/TranscriptionJobHandler.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/SpeechFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WhisperModelFile.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kSegment = 1'700'000'000'000'000'000;

TEST(AuralisTranscriptionEngineIntegrationTest, LoadsLazilyAndStoresTheRowsOfASealedSegment) {
  testing::TemporaryDirectory dir;
  const SpeechModel model{"tiny-random", 0, ""};
  fs::create_directories(model.fileIn(dir / "models").parent_path());
  testing::writeWhisperModel(model.fileIn(dir / "models"));

  int fetches = 0;
  auto engine = std::make_shared<AuralisTranscriptionEngine>(
      model, dir / "models", [&fetches](const SpeechModel&, const fs::path&) { ++fetches; }, [] { return 2; });
  EXPECT_EQ(engine->name(), "auralis:tiny-random");

  const auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  const auto queue = std::make_shared<JobQueue>(pool);
  fs::create_directories(dir / "private");
  const auto vault = std::make_shared<MediaVault>(SymmetricKey::random(), dir / "private");
  testing::addToneSegment(*pool, *queue, dir.path(), kSegment, 4.0, AudioSourceKind::microphone,
                          [&vault](const fs::path& file) { return "audio/" + vault->encrypt(file).filename().string(); });

  auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
  auto handler = std::make_shared<TranscriptionJobHandler>(engine, std::make_shared<EnergyVAD>(-50.0f), pool, governor,
                                                           dir.path(), nullptr, vault);
  JobWorker worker(queue, "transcription", {{std::string(transcriptionJobType), handler}});
  EXPECT_EQ(worker.drain(5), 1);
  EXPECT_EQ(pool->read([](DatabaseConnection& c) {
              std::string error;
              c.forEach("SELECT state || ' ' || coalesce(last_error, '') FROM job", [&](Statement& r) { error = r.get<std::string>(0); });
              return error;
            }),
            "done ");
  EXPECT_EQ(fetches, 0);  // the model was in place

  const auto segments = pool->read([](DatabaseConnection& c) { return AudioSegment::fetchAll(c); });
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_TRUE(segments[0].transcribed);
  const auto rows = pool->read([](DatabaseConnection& c) { return Transcript::fetchForSegment(c, kSegment); });
  ASSERT_FALSE(rows.empty());
  for (const Transcript& transcript : rows) {
    EXPECT_EQ(transcript.engine, "auralis:tiny-random");
    EXPECT_EQ(transcript.source, "microphone");
    EXPECT_FALSE(transcript.text.empty());
    EXPECT_GE(*transcript.startMs, 0);
  }
  EXPECT_TRUE(fs::is_empty(vault->temporaryDirectory()));

  // The loaded model stays: a second file is transcribed without a fetch, even with the model
  // file gone.
  fs::remove(model.fileIn(dir / "models"));
  const fs::path second = dir / "second.caf";
  testing::writeToneSegment(second, 2.0, 300, 0.3, 16000, 1);
  EXPECT_NO_THROW(engine->transcribe(second));
  EXPECT_EQ(fetches, 0);
}

}  // namespace
}  // namespace orlume
