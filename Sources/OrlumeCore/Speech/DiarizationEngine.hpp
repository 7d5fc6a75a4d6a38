// The diarization service: which voice spoke when in one plaintext audio file. The diarization
// job speaks only to this interface, so any engine that returns turns can stand in for ours.
// Implementations serve callers one at a time (or need no serialising at all) and may keep what
// they load between calls.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "OrlumeCore/Speech/SpeakerTurn.hpp"

namespace orlume {

class DiarizationEngine {
 public:
  DiarizationEngine() = default;
  virtual ~DiarizationEngine() = default;
  DiarizationEngine(const DiarizationEngine&) = delete;
  DiarizationEngine& operator=(const DiarizationEngine&) = delete;

  // A fixed identifier of the engine. Never throws.
  virtual std::string name() const = 0;

  // Every turn found in the whole file, times in milliseconds from its start; the turns of one
  // voice share one label. Empty when no one speaks. `fileURL` is local, readable and plaintext,
  // never a sealed file. Throws when the file cannot be read; the caller passes the error on.
  virtual std::vector<SpeakerTurn> diarize(const std::filesystem::path& fileURL) = 0;
};

}  // namespace orlume
