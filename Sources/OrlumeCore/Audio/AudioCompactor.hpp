// Replaces one stored PCM segment file by a mono AAC file "<stem>.m4a" beside it (sealed as
// "<stem>.m4a.enc" when a vault is given) and reports the sizes before and after. It neither
// writes the database nor removes the stored file: the caller repoints the row, then removes
// the old file. Stateless; every call blocks its thread until the new file is complete, and
// calls on different files may run on different threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "OrlumeCore/Crypto/MediaVault.hpp"

namespace orlume::AudioCompactor {

// The setting both the background compaction and the maintenance command use.
constexpr double compactedSampleRate = 24000.0;
constexpr int64_t compactedBitRate = 48000;

class CompactError : public std::runtime_error {
 public:
  enum class Code {
    readFailed,    // the source cannot be read or decoded
    writeFailed,   // the new file cannot be encoded or written
    noAudioTrack,  // the source holds no audio stream
  };

  static CompactError readFailed(const std::string& text);
  static CompactError writeFailed(const std::string& text);
  static CompactError noAudioTrack();

  Code code() const noexcept { return code_; }

 private:
  CompactError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
  Code code_;
};

struct Result {
  std::string newRelativePath;          // the file_path the row takes: the old folder part + new name
  std::filesystem::path oldStoredURL;   // the compacted stored file, left in place
  int64_t oldBytes = 0;                 // its size (sealed size when sealed)
  int64_t newBytes = 0;                 // the new final file's size (sealed size when sealed)
};

// `relativePath` is a stored file_path ("audio/mic-<ns>.caf" or ".caf.enc"), resolved against
// `baseDirectory`; it must not already be an ".m4a" path, whose destination would be itself.
// With a vault, a sealed stored file is decrypted a slice at a time as the encoder reads it (no
// plaintext copy of it is written), the new file is kept only once the stored file's tag checks
// out, and the new file is encoded in the vault's temporary folder and only its
// sealed form is written beside the stored file (renamed into place once complete). Throws
// CompactError, the vault's errors and file-system errors; the stored file and the database are
// untouched then; without a vault a partial "<stem>.m4a" may remain (the next attempt replaces
// it).
Result compact(const std::string& relativePath, const std::filesystem::path& baseDirectory, const MediaVault* vault,
               double sampleRate, int64_t bitRate);

// Decodes the first audio stream of `src` and writes it to `dst` as mono AAC (ffmpeg's own
// encoder) at `sampleRate` and `bitRate` in an MPEG-4 audio file. Any file at `dst` is removed
// first. Throws CompactError; a partial `dst` may remain.
void transcodeToAAC(const std::filesystem::path& src, const std::filesystem::path& dst, double sampleRate,
                    int64_t bitRate);

// The file's size in bytes; 0 when it cannot be read. Never throws.
int64_t fileBytes(const std::filesystem::path& file) noexcept;

}  // namespace orlume::AudioCompactor
