// Sealing of finished media files and plaintext views of stored ones, under the media key
// derived from the master key. Decrypted views are temporary copies "orlume-dec-<UUID>[.ext]"
// in a private folder of the user's (0700, files 0600, created exclusively), never in a shared
// /tmp. An immutable value: use one vault from any number of threads at once.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "OrlumeCore/Crypto/MediaCrypto.hpp"
#include "OrlumeCore/Crypto/SymmetricKey.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume {

class MediaVault {
 public:
  static constexpr const char* encryptedSuffix = ".enc";
  static constexpr const char* temporaryPrefix = "orlume-dec-";

  // Derives the media key from `masterKey`. `temporaryDirectory` holds the decrypted copies;
  // take it from temporaryDirectoryFor. Throws MediaCryptoError::cipherFailure.
  MediaVault(const SymmetricKey& masterKey, std::filesystem::path temporaryDirectory);

  const SymmetricKey& key() const noexcept { return key_; }
  const std::filesystem::path& temporaryDirectory() const noexcept { return temporaryDirectory_; }

  // $XDG_RUNTIME_DIR/orlume, or without a runtime folder "tmp" inside the product's data folder;
  // created 0700 when missing, tightened to 0700 when it exists. Throws
  // std::filesystem::filesystem_error when it cannot be made, or when something other than a
  // folder of this user's own (a symbolic link, a file, another user's folder) is in the way;
  // XdgDirectories::Error when no data folder can be found either.
  static std::filesystem::path temporaryDirectoryFor(const XdgDirectories& directories);

  // Removes every "orlume-dec-…" entry left in `directory` by a process that ended before its
  // cleanup ran (the daemon calls it at start). Follows no links; never throws. Returns how
  // many it removed.
  static size_t sweepTemporaryFiles(const std::filesystem::path& directory) noexcept;

  // Seals a finished plaintext file as `file` + ".enc" (written atomically, 0600), then deletes
  // the plaintext (a failure to delete is ignored). Returns the sealed path. Throws file-system
  // errors and MediaCryptoError; then the plaintext stays and no sealed file is left.
  std::filesystem::path encrypt(const std::filesystem::path& file) const;

  struct Readable {
    std::filesystem::path url;      // a readable plaintext file
    std::function<void()> cleanup;  // the caller runs it once done with `url`; never throws
  };
  // `location` is either a media file's plaintext path or its sealed path. When the sealed file
  // exists, returns a decrypted temporary copy that cleanup deletes; otherwise the plaintext
  // path (unchecked) with a cleanup that does nothing. Throws file-system errors and
  // MediaCryptoError, leaving no temporary file behind.
  Readable openReadable(const std::filesystem::path& location) const;

  // A new empty private file "orlume-dec-<UUID><extension>" (0600, created exclusively) in the
  // temporary folder, for plaintext that is produced before it is sealed; the caller removes it
  // on every path. Throws std::filesystem::filesystem_error and MediaCryptoError (no randomness).
  std::filesystem::path createTemporaryFile(const std::string& extension) const;

  // Runs `body` with a readable plaintext path for `location` (as openReadable) and returns
  // what it returns. A temporary copy is deleted whether the body returns or throws; the
  // body's exceptions reach the caller unchanged.
  template <typename Body>
  decltype(auto) withDecryptedFile(const std::filesystem::path& location, Body&& body) const {
    const Location resolved = resolve(location);
    if (!exists(resolved.sealed)) return std::forward<Body>(body)(static_cast<const std::filesystem::path&>(resolved.plaintext));
    const TemporaryCopy copy(decryptToTemporary(resolved));
    return std::forward<Body>(body)(static_cast<const std::filesystem::path&>(copy.path));
  }

 private:
  struct Location {
    std::filesystem::path sealed;
    std::filesystem::path plaintext;
  };
  // Deletes the copy when it goes out of scope.
  struct TemporaryCopy {
    std::filesystem::path path;
    explicit TemporaryCopy(std::filesystem::path p) : path(std::move(p)) {}
    ~TemporaryCopy() { removeQuietly(path); }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  };

  static Location resolve(const std::filesystem::path& location);
  static bool exists(const std::filesystem::path& path) noexcept;
  static void removeQuietly(const std::filesystem::path& path) noexcept;
  std::filesystem::path decryptToTemporary(const Location& location) const;

  SymmetricKey key_;
  std::filesystem::path temporaryDirectory_;
};

}  // namespace orlume
