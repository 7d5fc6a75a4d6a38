// Cost and quality of our voiceprint diarizer on ten minutes of two espeak-ng voices taking
// turns (made-up sentences, half a second apart), read from a recorder's segment file.
//   BM_DiarizeTenMinutes  one whole diarization (decode, features, clustering) on one core.
//     Counters: audio_s (seconds of audio), speakers (labels found), right_speaker_share (the
//     share of true speech time inside turns whose label stands for the voice that spoke it,
//     each label standing for the voice it overlaps most).
// Goal: at most 10 s of CPU for the ten minutes; a right-speaker share of at least 0.9.
// Run: build/bin/DiarizationBenchmark
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "OrlumeCore/Speech/MfccVoiceprintDiarizationEngine.hpp"
#include "Support/SpokenConversation.hpp"

namespace {

using namespace orlume;
namespace fs = std::filesystem;

constexpr double kTenMinutes = 600.0;

// Plain sentences of common words, different every time, from a fixed seed.
class SentenceMaker {
 public:
  std::string next() {
    static const std::vector<std::string> subjects{"the team", "our manager", "the new client", "my colleague",
                                                   "the designer", "everyone here", "the finance group"};
    static const std::vector<std::string> verbs{"reviewed", "moved", "finished", "questioned", "approved",
                                                "rewrote", "postponed", "presented"};
    static const std::vector<std::string> objects{"the budget", "the release plan", "the quarterly report",
                                                  "the hiring schedule", "the customer survey", "the test results",
                                                  "the travel request"};
    static const std::vector<std::string> tails{"before lunch", "on Tuesday morning", "after the long meeting",
                                                "without telling anyone", "with a lot of care", "for next month",
                                                "at the last minute"};
    const auto pick = [this](const std::vector<std::string>& words) {
      return words[std::uniform_int_distribution<size_t>(0, words.size() - 1)(rng_)];
    };
    return pick(subjects) + " " + pick(verbs) + " " + pick(objects) + " " + pick(tails) + ", and then " +
           pick(subjects) + " " + pick(verbs) + " " + pick(objects) + ".";
  }

 private:
  std::mt19937 rng_{27};
};

struct Fixture {
  fs::path folder = fs::temp_directory_path() / ("orlume-bench-diarization-" + std::to_string(::getpid()));
  fs::path file = folder / "conversation.caf";
  testing::Conversation talk;

  Fixture() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    SentenceMaker sentences;
    std::vector<testing::SpokenLine> lines;
    // About four seconds a line: enough lines for a little over ten minutes.
    for (size_t i = 0; i < 170; ++i) lines.push_back({i % 2, sentences.next()});
    talk = testing::converse(folder, {testing::kLowVoice, testing::kHighVoice}, lines);
    const auto wanted = static_cast<size_t>(kTenMinutes * AudioFileReader::speechSampleRate);
    if (talk.samples.size() > wanted) {
      talk.samples.resize(wanted);
      std::erase_if(talk.turns, [](const testing::TrueTurn& t) { return t.startMs >= kTenMinutes * 1000; });
      talk.turns.back().endMs = std::min<int64_t>(talk.turns.back().endMs, kTenMinutes * 1000);
    }
    testing::writeSegment(file, talk.samples);
  }
  ~Fixture() { fs::remove_all(folder); }
};

double rightSpeakerShare(const std::vector<SpeakerTurn>& turns, const std::vector<testing::TrueTurn>& truth) {
  std::map<std::string, std::map<size_t, int64_t>> overlap;
  int64_t speech = 0;
  for (const auto& t : truth) speech += t.endMs - t.startMs;
  for (const SpeakerTurn& turn : turns) {
    for (const auto& t : truth) {
      const int64_t shared = std::min(turn.endMs, t.endMs) - std::max(turn.startMs, t.startMs);
      if (shared > 0) overlap[turn.speaker][t.voice] += shared;
    }
  }
  int64_t right = 0;
  for (const auto& [label, byVoice] : overlap) {
    int64_t best = 0;
    for (const auto& [voice, ms] : byVoice) best = std::max(best, ms);
    right += best;
  }
  return speech > 0 ? static_cast<double>(right) / static_cast<double>(speech) : 0.0;
}

void BM_DiarizeTenMinutes(benchmark::State& state) {
  static Fixture fixture;
  MfccVoiceprintDiarizationEngine engine;
  std::vector<SpeakerTurn> turns;
  for (auto _ : state) {
    turns = engine.diarize(fixture.file);
    benchmark::DoNotOptimize(turns.data());
  }
  std::map<std::string, int> labels;
  for (const auto& turn : turns) ++labels[turn.speaker];
  state.counters["audio_s"] =
      static_cast<double>(fixture.talk.samples.size()) / AudioFileReader::speechSampleRate;
  state.counters["speakers"] = static_cast<double>(labels.size());
  state.counters["right_speaker_share"] = rightSpeakerShare(turns, fixture.talk.turns);
}
BENCHMARK(BM_DiarizeTenMinutes)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
