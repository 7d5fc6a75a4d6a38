// The daemon's diarization engine, built from signal processing alone, so it needs no model
// files and nothing to download. The file is read at 16 kHz mono; loud stretches (an energy
// gate relative to the file's loudest frame) are the voice regions, each cut into chunks of at
// most a couple of seconds; every chunk gets a voiceprint (mel-cepstral means and spreads,
// standardised, plus the voice's pitch), and chunks are clustered by cosine similarity into
// voices. Consecutive chunks of one voice in one region form a turn, whose voiceprint is taken
// over the whole turn. Labels are "S1", "S2", ... in order of first appearance.
//
// The voiceprints are unit vectors whose cosine separates voices across recordings as well as
// within one: `recognitionThreshold` is the registry's matching threshold that goes with them.
// Stateless and immutable: any thread, any number of callers at once.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Speech/DiarizationEngine.hpp"

namespace orlume {

class MfccVoiceprintDiarizationEngine final : public DiarizationEngine {
 public:
  static constexpr std::string_view engineName = "mfcc-voiceprint";
  static constexpr int sampleRate = 16000;
  // Within one file: chunks of a couple of seconds whose voiceprints are at least this similar
  // are one voice. Short chunks vary more with what is said, so this is lower than the
  // threshold across recordings.
  static constexpr float clusterThreshold = 0.45f;
  // Across recordings: a stored voice is recognised again when the cosine of voiceprints
  // reaches this. The standardised voiceprints of one voice saying different sentences lie
  // above 0.79 and mostly above 0.9, while distinct voices mostly lie below 0.7, with similar
  // voices of one family up to 0.85; 0.75 keeps the same voice whole and most others apart.
  static constexpr float recognitionThreshold = 0.75f;

  std::string name() const override { return std::string(engineName); }

  // Reads the file through FFmpeg; throws AudioReadError when it cannot be read.
  std::vector<SpeakerTurn> diarize(const std::filesystem::path& fileURL) override;

  // The turns of 16 kHz mono samples.
  std::vector<SpeakerTurn> diarizeSamples(std::span<const float> samples) const;

  // The unit-length voiceprint of a stretch of 16 kHz mono speech; empty when the stretch holds
  // too little voice to say anything.
  static std::vector<float> voiceprint(std::span<const float> samples);
};

}  // namespace orlume
