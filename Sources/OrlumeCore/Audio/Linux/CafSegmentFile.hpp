// A segment file being written: big-endian 32-bit float samples in a CAF container. Appends are
// gathered and written about once a second of sound (or as often as asked): one write of the
// gathered frames followed by one write of the data chunk's new length, so a file whose writer
// was killed still opens, in any reader, with every frame written so far; what a kill loses is
// at most the frames still gathered, under a second's worth. A sound-server thread delivers a
// buffer a dozen times a second, and two writes for each were most of what it cost at rest.
// Written sealed (createSealed), the same bytes go through the media key as they are written,
// into the sealed file's working name; closing seals it under the recording name + ".enc", and
// no plaintext ever reaches the disk.
// Not thread-safe: its owner serialises the calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Crypto/SealingMediaFile.hpp"
#include "OrlumeCore/Crypto/SymmetricKey.hpp"

namespace orlume {

class CafSegmentFile {
 public:
  // Where the samples start: file header, "desc" chunk, "data" chunk header and edit count.
  static constexpr int64_t dataOffset = 68;

  // How many frames are gathered before they are written: `sampleRate` (one second) unless
  // asked otherwise; 0 or 1 writes every append as it comes.
  using FramesPerWrite = std::optional<int64_t>;

  // Creates (or truncates) the file. Nothing when it cannot be created.
  static std::unique_ptr<CafSegmentFile> create(const std::filesystem::path& path, uint32_t sampleRate,
                                                int channels, FramesPerWrite framesPerWrite = std::nullopt);
  // Records `path`'s content sealed under `key` (a vault's media key) instead: into the working
  // file of `path` + ".enc" while open, moved to `path` + ".enc" once closed. Nothing when it
  // cannot be created. A file whose writer died stays a working file; finishInterrupted seals it.
  static std::unique_ptr<CafSegmentFile> createSealed(const std::filesystem::path& path, uint32_t sampleRate,
                                                      int channels, const SymmetricKey& key,
                                                      FramesPerWrite framesPerWrite = std::nullopt);
  // Seals the working file that a writer of `sealedPath` left when it died, keeping every whole
  // frame its recorded length counts (what a plaintext file killed at the same point reads).
  // One that does not begin as a recording under `key` (another key's, or no recording) is
  // refused. Throws std::filesystem::filesystem_error and MediaCryptoError; the working file
  // then stays.
  static void finishInterrupted(const std::filesystem::path& sealedPath, const SymmetricKey& key);

  ~CafSegmentFile();  // writes what is gathered and closes the file; a sealed one is sealed now (left
                      // as a working file on failure)
  CafSegmentFile(const CafSegmentFile&) = delete;
  CafSegmentFile& operator=(const CafSegmentFile&) = delete;

  // Appends interleaved frames, writing them with those gathered before once a write's worth is
  // there; the error's text when a write did not take all of them. The whole frames of a failed
  // write are kept and the rest of that write is lost; a frame written only in part lies past
  // the recorded length, where readers do not look, and the next write goes over it.
  std::optional<std::string> append(const float* samples, int64_t frames);
  // Writes the gathered frames and their length now; the error's text as for append.
  std::optional<std::string> flush();
  // The whole frames the file's recorded length counts: what is on disk, not what is still
  // gathered (after a flush, every frame it could write).
  int64_t framesWritten() const noexcept {
    return dataBytes_ / static_cast<int64_t>(sizeof(float) * static_cast<size_t>(channels_));
  }

 private:
  CafSegmentFile(int fd, std::unique_ptr<SealingMediaFile> sealing, int channels, int64_t framesPerWrite)
      : fd_(fd), sealing_(std::move(sealing)), channels_(channels), framesPerWrite_(framesPerWrite) {}
  static std::unique_ptr<CafSegmentFile> open(int fd, std::unique_ptr<SealingMediaFile> sealing, uint32_t sampleRate,
                                              int channels, FramesPerWrite framesPerWrite);
  std::pair<size_t, int> writeAt(const void* bytes, size_t size, int64_t offset);

  int fd_;                                    // -1 when sealed
  std::unique_ptr<SealingMediaFile> sealing_;  // when sealed
  int channels_;
  int64_t framesPerWrite_;
  int64_t dataBytes_ = 0;         // whole frames written after dataOffset
  bool mayHaveTornTail_ = false;  // a failed write may have left bytes past the recorded length
  std::vector<uint32_t> staging_;  // the gathered frames in file byte order; its capacity is reused
};

}  // namespace orlume
