// The names a segment file carries through its life, all in the one "audio" folder:
//   recording           "mic-<ns>.caf" / "system-<ns>.caf"   (PCM in a CAF container)
//   sealed by the vault  the recording name + ".enc"; with a vault the sources record straight
//                        into it, under that name + ".part" until the segment is closed
//   compacted           "<stem>.m4a" (AAC), + ".enc" again when sealed
// <ns> is the segment's capture-start wall-clock nanoseconds in plain decimal, equal to its row
// id. A row's file_path is "<relative folder>/" + the name of the last stage reached.
// Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "OrlumeCore/Audio/AudioSourceKind.hpp"

namespace orlume {

class AudioSegmentFileName {
 public:
  AudioSegmentFileName() = delete;

  static constexpr std::string_view recordingExtension = ".caf";
  static constexpr std::string_view compactedExtension = ".m4a";
  static constexpr std::string_view sealedSuffix = ".enc";

  // "mic" for the microphone, "system" for system audio.
  static std::string_view prefix(AudioSourceKind kind);
  // The name a source records a segment under: "<prefix>-<wallclockNanos>.caf".
  static std::string recording(AudioSourceKind kind, int64_t wallclockNanos);
  // The name of the vault's sealed copy of `name`.
  static std::string sealed(std::string_view name);
  // The AAC name that replaces a stored name: less a trailing ".enc", less its extension (the
  // last "." and what follows), plus ".m4a".
  static std::string compacted(std::string_view storedName);
  // The row's file_path for a name in `relativeDirectory`.
  static std::string storedPath(std::string_view relativeDirectory, std::string_view name);
};

}  // namespace orlume
