// A segment file being written: 32-bit float samples in a CAF container (libsndfile). The
// header is brought up to date after every append, so a file whose writer was killed still
// opens with every frame appended so far. Not thread-safe: its owner serialises the calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct sf_private_tag;

namespace orlume {

class CafSegmentFile {
 public:
  // Creates (or truncates) the file. Nothing when it cannot be created.
  static std::unique_ptr<CafSegmentFile> create(const std::filesystem::path& path, uint32_t sampleRate,
                                                int channels);
  ~CafSegmentFile();  // closes the file
  CafSegmentFile(const CafSegmentFile&) = delete;
  CafSegmentFile& operator=(const CafSegmentFile&) = delete;

  // Appends interleaved frames; the error's text when not all of them were written.
  std::optional<std::string> append(const float* samples, int64_t frames);

 private:
  explicit CafSegmentFile(sf_private_tag* file) : file_(file) {}
  sf_private_tag* file_;
};

}  // namespace orlume
