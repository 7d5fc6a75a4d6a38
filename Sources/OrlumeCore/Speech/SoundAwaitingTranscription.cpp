#include "OrlumeCore/Speech/SoundAwaitingTranscription.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "OrlumeCore/Speech/ModelPrefetch.hpp"

namespace orlume {

namespace {

constexpr int64_t kMinuteMs = 60'000;

std::string amountOfTime(int64_t ms) {
  if (ms < kMinuteMs) return "Less than a minute of recorded sound waits";
  const int64_t minutes = (ms + kMinuteMs / 2) / kMinuteMs;
  if (minutes == 1) return "1 minute of recorded sound waits";
  if (minutes < 120) return std::to_string(minutes) + " minutes of recorded sound wait";
  return "About " + std::to_string((minutes + 30) / 60) + " hours of recorded sound wait";
}

}  // namespace

SoundAwaitingTranscription SoundAwaitingTranscription::read(DatabaseReader& db) {
  std::vector<std::pair<int64_t, int64_t>> spans;  // [start, end) in milliseconds
  db.read([&](DatabaseConnection& c) {
    c.forEach(
        "SELECT captured_wallclock, duration_ms FROM audio_segment\n"
        " WHERE transcribed = 0 AND deleted_at IS NULL AND file_path IS NOT NULL AND duration_ms > 0\n"
        " ORDER BY captured_wallclock",
        [&](Statement& row) {
          const int64_t start = row.get<int64_t>(0) / 1'000'000;
          spans.emplace_back(start, start + row.get<int64_t>(1));
        });
  });
  SoundAwaitingTranscription result;
  int64_t coveredUntil = std::numeric_limits<int64_t>::min();
  for (const auto& [start, end] : spans) {
    const int64_t from = std::max(start, coveredUntil);
    if (end > from) result.coveredMs += end - from;
    coveredUntil = std::max(coveredUntil, end);
  }
  return result;
}

std::optional<std::string> SoundAwaitingTranscription::sentence() const {
  if (coveredMs <= 0) return std::nullopt;
  return amountOfTime(coveredMs) +
         " for transcription until the speech model is downloaded; nothing said in it can be found yet.";
}

std::optional<std::string> soundAwaitingTranscriptionNote(DatabaseReader& db, const SpeechModel& model) {
  const std::filesystem::path modelDir = db.path().parent_path() / "models";
  if (ModelPrefetch(model, {}).state(ModelAsset::transcription, modelDir).isPresent()) return std::nullopt;
  try {
    return SoundAwaitingTranscription::read(db).sentence();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

SpeechModel speechModelInUseOrDefault(const std::optional<std::string>& environmentValue) {
  try {
    return speechModelInUse(environmentValue);
  } catch (const std::exception&) {
    return *speechModel(defaultSpeechModelId);
  }
}

}  // namespace orlume
