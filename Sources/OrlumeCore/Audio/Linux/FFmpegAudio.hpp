// Audio files through FFmpeg: the length and format of a recorded segment (for the boot
// reconciler) and the transcoding of a segment to mono AAC in an MPEG-4 audio file (for
// compaction). Raw libav calls stay in this file; failures of the transcoder are
// AudioCompactor::CompactError with libav's own description. Stateless; every call has its own
// libav objects, so calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"

namespace orlume::FFmpegAudio {

struct AudioFileSummary {
  double durationSeconds = 0;          // 0 when the file holds no audio
  std::optional<int64_t> sampleRate;   // absent when not above 0
  std::optional<int64_t> channels;     // absent when 0
};

// Nothing when the file cannot be opened as media with an audio stream. The length is the
// stream's own when the container records it, else the sum of its packets' lengths. Never
// throws.
std::optional<AudioFileSummary> summarize(const std::filesystem::path& file) noexcept;

// Mono AAC at `sampleRate` and `bitRate` in an "ipod"-style MPEG-4 audio file. Removes any file
// at `dst` first. Throws AudioCompactor::CompactError: noAudioTrack when `src` has no audio
// stream, readFailed when it cannot be opened or decoded, writeFailed when `dst` cannot be
// encoded or written (a partial `dst` may remain).
void transcodeToAAC(const std::filesystem::path& src, const std::filesystem::path& dst, double sampleRate,
                    int64_t bitRate);
// The same for the bytes `source` hands out in order (AudioFileReader's byte source), named `name`
// in errors; what `source` throws reaches the caller unchanged.
void transcodeToAAC(const AudioFileReader::ByteSource& source, const std::filesystem::path& name,
                    const std::filesystem::path& dst, double sampleRate, int64_t bitRate);

}  // namespace orlume::FFmpegAudio
