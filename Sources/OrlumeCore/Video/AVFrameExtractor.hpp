// Frame extraction from the HEVC chunks: finds the latest live chunk of the locator's display
// that started at or before the locator's time and still covers it, then decodes the frame at
// (locator time − chunk start) from its file: the exact frame at millisecond precision, else the
// latest earlier frame of that chunk, never a later one. A sealed chunk is read through a
// decrypted temporary copy in the vault's private folder, removed on every path. Immutable, no
// cache; callable from any number of threads at once.
#pragma once

#include <filesystem>
#include <memory>

#include "OrlumeCore/Video/FrameExtractor.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class AVFrameExtractor final : public FrameExtractor {
 public:
  // `baseDirectory` is the folder that holds the database file, against which the rows'
  // relative file paths resolve. `vault` is null when the database is plaintext.
  AVFrameExtractor(std::filesystem::path baseDirectory, std::shared_ptr<DatabaseReader> dbPool,
                   std::shared_ptr<const MediaVault> vault);

  // Null when no chunk covers the instant, its file is missing, or no frame at or before the
  // instant can be decoded (an unfinished or corrupt chunk, or a sealed file without a vault).
  // Throws the database's errors, and with a vault the errors of a sealed file that cannot be
  // read or authenticated (MediaCryptoError, std::filesystem::filesystem_error).
  std::shared_ptr<const PixelImage> extract(const FrameLocator& locator) override;

 private:
  const std::filesystem::path baseDirectory_;
  const std::shared_ptr<DatabaseReader> dbPool_;
  const std::shared_ptr<const MediaVault> vault_;
};

}  // namespace orlume
