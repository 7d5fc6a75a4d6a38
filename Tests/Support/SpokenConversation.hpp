// Synthetic speakers for the diarization tests and benchmark: espeak-ng voices speaking lines
// in turn, read back at 16 kHz mono, with the true span of every line. Header-only, so that the
// benchmarks can use it too; espeak-ng runs as a child process with its arguments as argv.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"
#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"

extern char** environ;

namespace orlume::testing {

// Two clearly different espeak-ng voices: a low male and a higher female one.
inline const std::string kLowVoice = "en-us+m3";
inline const std::string kHighVoice = "en-us+f3";

// `text` spoken in `voice`, 16 kHz mono, with espeak-ng's own lead-in and tail trimmed.
inline std::vector<float> speak(const std::filesystem::path& scratch, const std::string& voice,
                                const std::string& text) {
  const std::filesystem::path wav = scratch / "spoken.wav";
  std::vector<std::string> arguments = {"espeak-ng", "-v", voice, "-w", wav.string(), text};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start espeak-ng");
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("espeak-ng failed");
  std::vector<float> samples = AudioFileReader::readMono(wav, AudioFileReader::speechSampleRate);
  size_t begin = 0;
  size_t end = samples.size();
  while (begin < end && std::fabs(samples[begin]) < 1e-3f) ++begin;
  while (end > begin && std::fabs(samples[end - 1]) < 1e-3f) --end;
  return {samples.begin() + static_cast<std::ptrdiff_t>(begin), samples.begin() + static_cast<std::ptrdiff_t>(end)};
}

struct SpokenLine {
  size_t voice = 0;  // index into the conversation's voices
  std::string text;
};

struct TrueTurn {
  size_t voice = 0;
  int64_t startMs = 0;
  int64_t endMs = 0;
};

struct Conversation {
  std::vector<float> samples;  // 16 kHz mono
  std::vector<TrueTurn> turns;
};

// The lines one after another with `pauseSeconds` of silence before each.
inline Conversation converse(const std::filesystem::path& scratch, const std::vector<std::string>& voices,
                             const std::vector<SpokenLine>& lines, double pauseSeconds = 0.5) {
  constexpr int rate = AudioFileReader::speechSampleRate;
  Conversation conversation;
  for (const SpokenLine& line : lines) {
    conversation.samples.insert(conversation.samples.end(), static_cast<size_t>(pauseSeconds * rate), 0.0f);
    const std::vector<float> spoken = speak(scratch, voices.at(line.voice), line.text);
    const auto startMs = static_cast<int64_t>(conversation.samples.size() * 1000 / rate);
    conversation.samples.insert(conversation.samples.end(), spoken.begin(), spoken.end());
    conversation.turns.push_back(
        {line.voice, startMs, static_cast<int64_t>(conversation.samples.size() * 1000 / rate)});
  }
  conversation.samples.insert(conversation.samples.end(), static_cast<size_t>(pauseSeconds * rate), 0.0f);
  return conversation;
}

// 16 kHz mono samples as a recorder's segment file.
inline void writeSegment(const std::filesystem::path& file, const std::vector<float>& samples) {
  auto segment = CafSegmentFile::create(file, AudioFileReader::speechSampleRate, 1);
  if (!segment) throw std::runtime_error("cannot create " + file.string());
  if (auto error = segment->append(samples.data(), static_cast<int64_t>(samples.size()))) {
    throw std::runtime_error(*error);
  }
}

}  // namespace orlume::testing
