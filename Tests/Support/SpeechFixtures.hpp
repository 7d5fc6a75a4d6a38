// A recorded segment for the speech tests: a tone written as the recorder writes segments,
// its audio_segment row and its "transcription" job. Header-only.
#pragma once

#include <filesystem>
#include <string>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Speech/TranscriptionJobHandler.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "Support/AudioFixtures.hpp"

namespace orlume::testing {

// Writes `seconds` of a 300 Hz tone (amplitude 0.3, 48 kHz mono) to "<folder>/audio/" under the
// recorder's name for segment `id`, stores the row with `filePath` (relative to `folder`; the
// plain file when empty) and enqueues its job. Returns the file written.
inline std::filesystem::path addToneSegment(DatabaseWriter& pool, JobQueue& queue, const std::filesystem::path& folder,
                                            int64_t id, double seconds = 3.0,
                                            AudioSourceKind source = AudioSourceKind::microphone,
                                            const std::function<std::string(const std::filesystem::path&)>& store = {}) {
  std::filesystem::create_directories(folder / "audio");
  const std::filesystem::path file = folder / "audio" / AudioSegmentFileName::recording(source, id);
  writeToneSegment(file, seconds, 300, 0.3, 48000, 1);
  const std::string stored = store ? store(file) : "audio/" + file.filename().string();
  const AudioSegment row(CaptureInstant{id, id / 1000, 0, 7}, source, stored, 48000, 1);
  pool.write([&](DatabaseConnection& c) { row.insert(c); });
  queue.enqueue(transcriptionJobType, std::to_string(id), 0, 5, "transcribe-" + std::to_string(id));
  return file;
}

}  // namespace orlume::testing
