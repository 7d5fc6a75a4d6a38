// How much recorded sound cannot be searched yet because the speech model is not in place to
// transcribe it: the time covered by the live, untranscribed segments of a store, and the
// sentence that the search surfaces show when they find nothing. Stateless; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "OrlumeCore/Speech/SpeechModel.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

struct SoundAwaitingTranscription {
  // Wall-clock time covered by finished, live segments not yet transcribed, in milliseconds.
  // Both channels recording at once count once: what matters is how much of the day is unheard.
  int64_t coveredMs = 0;

  // Reads the store's segments. Throws DatabaseError.
  static SoundAwaitingTranscription read(DatabaseReader& db);

  // "42 minutes of recorded sound wait for transcription until the speech model is downloaded;
  // nothing said in it can be found yet." (under a minute, one minute and hours read as such);
  // nothing when no sound waits.
  std::optional<std::string> sentence() const;
};

// The sentence for the store `db`, while `model` is not whole in the "models" folder beside the
// database file; nothing when the model is in place, no sound waits or the store cannot be read
// (the note only explains an empty result, it never fails one).
std::optional<std::string> soundAwaitingTranscriptionNote(DatabaseReader& db, const SpeechModel& model);

// The speech model the daemon transcribes with, as `environmentValue` (ORLUME_SPEECH_MODEL)
// states it; a malformed value means the default, as it does for the daemon.
SpeechModel speechModelInUseOrDefault(const std::optional<std::string>& environmentValue);

}  // namespace orlume
