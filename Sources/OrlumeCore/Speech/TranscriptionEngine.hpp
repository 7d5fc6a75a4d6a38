// The speech-recognition service: the utterances of one plaintext audio file. The transcription
// job speaks only to this interface, so any engine that returns utterances can stand in for the
// on-device recogniser. Implementations may be called from several threads and serve them one
// at a time; a model they load lazily stays loaded between calls.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "OrlumeCore/Speech/TranscriptUtterance.hpp"

namespace orlume {

class TranscriptionEngine {
 public:
  TranscriptionEngine() = default;
  virtual ~TranscriptionEngine() = default;
  TranscriptionEngine(const TranscriptionEngine&) = delete;
  TranscriptionEngine& operator=(const TranscriptionEngine&) = delete;

  // A fixed identifier of the engine and its model, stored in transcript.engine; never changes
  // during the engine's life. Never throws.
  virtual std::string name() const = 0;

  // The utterances of the whole file in the order of speech, times relative to the start of the
  // file; empty when nothing was recognised. Utterances whose text is empty or blank may be
  // among them (the caller drops those). `fileURL` is a local, readable, plaintext audio file:
  // never a sealed one. Throws when the model cannot be had or the file cannot be decoded or
  // recognised; the caller propagates the error unchanged.
  virtual std::vector<TranscriptUtterance> transcribe(const std::filesystem::path& fileURL) = 0;
};

}  // namespace orlume
