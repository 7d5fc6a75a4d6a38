// The voiceprint diarizer on speech: espeak-ng voices stand for people, taking turns in one
// recording and speaking in separate recordings, read through FFmpeg from recorder segments.
#include "OrlumeCore/Speech/MfccVoiceprintDiarizationEngine.hpp"

#include <gtest/gtest.h>

#include <map>

#include "OrlumeCore/Audio/AudioReadError.hpp"
#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"
#include "OrlumeCore/Speech/DiarizationJobHandler.hpp"
#include "OrlumeCore/Speech/Speaker.hpp"
#include "OrlumeCore/Speech/SpeakerVector.hpp"
#include "OrlumeCore/Speech/Transcript.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/SpokenConversation.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using Engine = MfccVoiceprintDiarizationEngine;

const std::vector<std::string> kVoices{testing::kLowVoice, testing::kHighVoice};
const std::string kSentenceA = "The weather report said it would rain this afternoon, so we moved the meeting indoors.";
const std::string kSentenceB = "Please send me the quarterly numbers before Friday, and include the travel expenses.";

// Consecutive turns of one label joined: who spoke when, as a listener would tell it.
std::vector<SpeakerTurn> labelRuns(const std::vector<SpeakerTurn>& turns) {
  std::vector<SpeakerTurn> runs;
  for (const SpeakerTurn& turn : turns) {
    if (!runs.empty() && runs.back().speaker == turn.speaker) {
      runs.back().endMs = turn.endMs;
    } else {
      runs.emplace_back(turn.speaker, turn.startMs, turn.endMs);
    }
  }
  return runs;
}

TEST(MfccVoiceprintDiarizationEngine, TwoVoicesTakingTurnsAreTwoSpeakersWithTheirTurnBoundaries) {
  testing::TemporaryDirectory dir;
  const testing::Conversation talk = testing::converse(
      dir.path(), kVoices,
      {{0, "Good morning, are we ready to start the review?"},
       {1, "Almost, I am still waiting for the latest numbers from finance."},
       {0, "Fine, then let us begin with the hiring plan instead."},
       {1, "We have two open positions and about forty applications so far."},
       {0, "That is more than I expected for this time of year."},
       {1, "The new job posting seems to be working quite well."}});
  const fs::path file = dir / "conversation.caf";
  testing::writeSegment(file, talk.samples);

  Engine engine;
  EXPECT_EQ(engine.name(), "mfcc-voiceprint");
  const std::vector<SpeakerTurn> turns = engine.diarize(file);
  const std::vector<SpeakerTurn> runs = labelRuns(turns);
  ASSERT_EQ(runs.size(), talk.turns.size());
  std::map<std::string, size_t> voiceOf;
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("turn " + std::to_string(i));
    const auto [entry, added] = voiceOf.emplace(runs[i].speaker, talk.turns[i].voice);
    EXPECT_EQ(entry->second, talk.turns[i].voice);
    EXPECT_NEAR(runs[i].startMs, talk.turns[i].startMs, 500);
    EXPECT_NEAR(runs[i].endMs, talk.turns[i].endMs, 500);
  }
  EXPECT_EQ(voiceOf.size(), 2u);
  for (const SpeakerTurn& turn : turns) {
    ASSERT_TRUE(turn.embedding.has_value());
    float squares = 0.0f;
    for (const float x : *turn.embedding) squares += x * x;
    EXPECT_NEAR(squares, 1.0f, 1e-4f);
    ASSERT_TRUE(turn.confidence.has_value());
    EXPECT_GE(*turn.confidence, 0.0f);
    EXPECT_LE(*turn.confidence, 1.0f);
  }
}

TEST(MfccVoiceprintDiarizationEngine, VoiceprintsTellVoicesApartAndKnowOneVoiceAcrossSentences) {
  testing::TemporaryDirectory dir;
  const auto print = [&](const std::string& voice, const std::string& text) {
    return Engine::voiceprint(testing::speak(dir.path(), voice, text));
  };
  const auto lowA = print(testing::kLowVoice, kSentenceA);
  const auto lowB = print(testing::kLowVoice, kSentenceB);
  const auto highA = print(testing::kHighVoice, kSentenceA);
  const auto highB = print(testing::kHighVoice, kSentenceB);
  EXPECT_GE(SpeakerVector::cosine(lowA, lowB), Engine::recognitionThreshold);
  EXPECT_GE(SpeakerVector::cosine(highA, highB), Engine::recognitionThreshold);
  EXPECT_LT(SpeakerVector::cosine(lowA, highA), Engine::recognitionThreshold);
  EXPECT_LT(SpeakerVector::cosine(lowB, highA), Engine::recognitionThreshold);
}

TEST(MfccVoiceprintDiarizationEngine, SilenceHasNoTurnsAndAMissingFileIsAnError) {
  testing::TemporaryDirectory dir;
  EXPECT_TRUE(Engine().diarizeSamples(std::vector<float>(32'000, 0.0f)).empty());
  EXPECT_TRUE(Engine().diarizeSamples(std::vector<float>(100, 0.5f)).empty());
  EXPECT_TRUE(Engine::voiceprint({}).empty());
  EXPECT_THROW(Engine().diarize(dir / "absent.caf"), AudioReadError);
}

TEST(MfccVoiceprintDiarizationEngine, OneVoiceInTwoRecordingsIsOneRegisteredSpeaker) {
  testing::TemporaryDirectory dir;
  const auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  fs::create_directories(dir / "audio");
  const auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
  DiarizationJobHandler handler(std::make_shared<Engine>(), pool, governor, dir.path(), "me",
                                Engine::recognitionThreshold, nullptr);

  // One system segment per recording, each with one transcript line over its speech.
  const auto record = [&](int64_t id, const std::string& voice, const std::string& text) {
    const testing::Conversation spoken = testing::converse(dir.path(), {voice}, {{0, text}});
    const std::string name = AudioSegmentFileName::recording(AudioSourceKind::system, id);
    testing::writeSegment(dir / "audio" / name, spoken.samples);
    AudioSegment segment(CaptureInstant{id, 1, 0, 7}, AudioSourceKind::system, "audio/" + name, 16000, 1);
    segment.transcribed = true;
    pool->write([&](DatabaseConnection& c) {
      segment.insert(c);
      Transcript(TranscriptUtterance{text, spoken.turns[0].startMs, spoken.turns[0].endMs}, segment, "test").insert(c);
    });
    Job job;
    job.payload = std::to_string(id);
    handler.handle(job);
    return pool->read([&](DatabaseConnection& c) { return Transcript::fetchForSegment(c, id).at(0); });
  };
  const int64_t first = 1'700'000'000'000'000'000;
  const Transcript heard = record(first, testing::kLowVoice, kSentenceA);
  const Transcript heardAgain = record(first + 60'000'000'000, testing::kLowVoice, kSentenceB);
  const Transcript someoneElse = record(first + 120'000'000'000, testing::kHighVoice, kSentenceA);

  ASSERT_TRUE(heard.speakerId.has_value());
  EXPECT_EQ(heardAgain.speakerId, heard.speakerId);
  ASSERT_TRUE(someoneElse.speakerId.has_value());
  EXPECT_NE(someoneElse.speakerId, heard.speakerId);
  const auto speakers = pool->read([](DatabaseConnection& c) { return Speaker::fetchLiveRemote(c); });
  ASSERT_EQ(speakers.size(), 2u);
  EXPECT_EQ(speakers[0].embeddingCount, 2);
  EXPECT_EQ(speakers[1].embeddingCount, 1);

  // A segment whose file is gone fails the attempt and stays undiarized for a later one.
  fs::remove(dir / "audio" / AudioSegmentFileName::recording(AudioSourceKind::system, first));
  pool->write([&](DatabaseConnection& c) { c.execute("UPDATE audio_segment SET diarized = 0 WHERE id = ?", first); });
  Job job;
  job.payload = std::to_string(first);
  EXPECT_THROW(handler.handle(job), AudioReadError);
  EXPECT_EQ(DiarizationJobHandler::undiarizedSegmentIds(*pool, std::nullopt), std::vector<int64_t>{first});
}

}  // namespace
}  // namespace orlume
