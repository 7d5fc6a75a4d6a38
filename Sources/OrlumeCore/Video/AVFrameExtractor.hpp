// Frame extraction from the HEVC chunks: finds the latest live chunk of the locator's display
// that started at or before the locator's time and still covers it, then decodes the frame at
// (locator time − chunk start) from its file: the exact frame at millisecond precision, else the
// latest earlier frame of that chunk, never a later one; of a chunk still being written (its row
// has no end) only once the file holds a frame at or after that time, so that no older picture
// stands for the instant. A sealed chunk is read through a
// decrypted temporary copy in the vault's private folder, removed on every path. Callable from
// any number of threads at once.
//
// By default every call opens the chunk afresh. With `keepChunkOpen` (playing a moment back,
// which asks for the frames of one chunk one after another) the last chunk read stays open with
// its decoder where it stopped, so the next frame forward decodes only the frames between and
// the same frame asked again is not decoded again; a sealed chunk is then decrypted once and its
// temporary copy kept until the chunk is let go of: on release(), when another chunk is asked
// for, when the chunk's stored file changes, and on destruction. A call made while another
// thread uses the kept chunk reads on its own, as by default.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Video/FrameExtractor.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class AVFrameExtractor final : public FrameExtractor {
 public:
  // `baseDirectory` is the folder that holds the database file, against which the rows'
  // relative file paths resolve. `vault` is null when the database is plaintext.
  struct Options {
    bool keepChunkOpen = false;
  };
  AVFrameExtractor(std::filesystem::path baseDirectory, std::shared_ptr<DatabaseReader> dbPool,
                   std::shared_ptr<const MediaVault> vault, Options options);
  AVFrameExtractor(std::filesystem::path baseDirectory, std::shared_ptr<DatabaseReader> dbPool,
                   std::shared_ptr<const MediaVault> vault)
      : AVFrameExtractor(std::move(baseDirectory), std::move(dbPool), std::move(vault), Options{}) {}
  ~AVFrameExtractor() override;

  // Null when no chunk covers the instant, its file is missing, or no frame at or before the
  // instant can be decoded (an unfinished or corrupt chunk, or a sealed file without a vault),
  // and for a chunk still being written that holds no frame at or after the instant yet.
  // Throws the database's errors, and with a vault the errors of a sealed file that cannot be
  // read or authenticated (MediaCryptoError, std::filesystem::filesystem_error).
  std::shared_ptr<const PixelImage> extract(const FrameLocator& locator) override;
  // The chunk extract() reads for the locator, when its row has no end yet.
  std::optional<int64_t> openRecordingStart(const FrameLocator& locator) override;
  void release() noexcept override;

  // What the kept chunk cost so far, for tests and measurements (all zero without
  // `keepChunkOpen`): chunk files opened (each sealed one decrypted once), reader
  // repositionings, frames decoded.
  struct KeptStatistics {
    int64_t opens = 0;
    int64_t seeks = 0;
    int64_t decodedFrames = 0;
  };
  KeptStatistics keptStatistics() const;

 private:
  struct ChunkRow {
    int64_t capturedWallclock = 0;
    std::optional<int64_t> endedWallclock;
    std::string filePath;
  };
  // The latest live chunk of the locator's display that began at or before its instant.
  std::optional<ChunkRow> chunkRow(const FrameLocator& locator);

  struct Kept;
  std::shared_ptr<const PixelImage> extractKept(Kept& kept, const std::filesystem::path& file, int64_t offsetNanos);

  const std::filesystem::path baseDirectory_;
  const std::shared_ptr<DatabaseReader> dbPool_;
  const std::shared_ptr<const MediaVault> vault_;
  const std::unique_ptr<Kept> kept_;  // null without keepChunkOpen
};

}  // namespace orlume
