// A segment file being written: big-endian 32-bit float samples in a CAF container. Each append
// is one write of the whole buffer followed by one write of the data chunk's new length, so a
// file whose writer was killed still opens, in any reader, with every frame appended so far.
// Not thread-safe: its owner serialises the calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlume {

class CafSegmentFile {
 public:
  // Where the samples start: file header, "desc" chunk, "data" chunk header and edit count.
  static constexpr int64_t dataOffset = 68;

  // Creates (or truncates) the file. Nothing when it cannot be created.
  static std::unique_ptr<CafSegmentFile> create(const std::filesystem::path& path, uint32_t sampleRate,
                                                int channels);
  ~CafSegmentFile();  // closes the file
  CafSegmentFile(const CafSegmentFile&) = delete;
  CafSegmentFile& operator=(const CafSegmentFile&) = delete;

  // Appends interleaved frames; the error's text when not all of them were written. The whole
  // frames of a failed write are kept; a frame written only in part lies past the recorded
  // length, where readers do not look, and the next append writes over it.
  std::optional<std::string> append(const float* samples, int64_t frames);

 private:
  CafSegmentFile(int fd, int channels) : fd_(fd), channels_(channels) {}

  int fd_;
  int channels_;
  int64_t dataBytes_ = 0;         // whole frames written after dataOffset
  bool mayHaveTornTail_ = false;  // a failed write may have left bytes past the recorded length
  std::vector<uint32_t> staging_;  // the last buffer in file byte order, kept for reuse
};

}  // namespace orlume
