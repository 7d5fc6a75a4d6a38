// Sealing of finished media files and plaintext views of stored ones, under the media key
// derived from the master key. Decrypted views are temporary copies "orlume-dec-<UUID>[.ext]"
// in a private folder of the user's (0700, files 0600, created exclusively), never in a shared
// /tmp. An immutable value: use one vault from any number of threads at once.
#pragma once

#include <chrono>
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

  // $XDG_RUNTIME_DIR/orlume, or without a runtime folder "orlume-<user id>" in the system's
  // temporary folder (never a folder that outlives the session); created 0700 when missing,
  // tightened to 0700 when it exists. Throws std::filesystem::filesystem_error when it cannot be
  // made, or when something other than a folder of this user's own (a symbolic link, a file,
  // another user's folder) is in the way.
  static std::filesystem::path temporaryDirectoryFor(const XdgDirectories& directories);

  // The app's own folder "app" inside temporaryDirectoryFor, made and checked the same way:
  // the daemon's start-up sweep never reaches the copies an open app is playing, and the app's
  // sweep never reaches the daemon's.
  static std::filesystem::path appTemporaryDirectoryFor(const XdgDirectories& directories);

  // The folder decrypted copies went to without a runtime folder before they moved to the
  // system's temporary folder: "tmp" inside the product's data folder. Only ever swept. Throws
  // XdgDirectories::Error when no data folder can be found.
  static std::filesystem::path formerTemporaryDirectoryFor(const XdgDirectories& directories);

  // Removes every "orlume-dec-…" entry left in `directory` by a process that ended before its
  // cleanup ran (the daemon calls it at start). Follows no links; never throws. Returns how
  // many it removed.
  static size_t sweepTemporaryFiles(const std::filesystem::path& directory) noexcept;
  // The same for entries last modified before `olderThan` only: a process that shares the
  // folder with another instance of itself removes what no living instance can still hold.
  static size_t sweepTemporaryFiles(const std::filesystem::path& directory,
                                    std::chrono::system_clock::time_point olderThan) noexcept;

  // Seals a finished plaintext file as `file` + ".enc" (written atomically, 0600), then deletes
  // the plaintext (a failure to delete is ignored). Returns the sealed path. Throws file-system
  // errors and MediaCryptoError; then the plaintext stays and no sealed file is left.
  std::filesystem::path encrypt(const std::filesystem::path& file) const;

  // Seals the plaintext file `file` as `sealedDestination` (written beside it under a
  // temporary name, then renamed into place, 0600), leaving `file` alone. For plaintext made in
  // the temporary folder whose sealed form belongs elsewhere: the plaintext never enters the
  // destination's folder. Throws file-system errors and MediaCryptoError; then no sealed file
  // is left and whatever was at the destination is as before.
  void sealAs(const std::filesystem::path& file, const std::filesystem::path& sealedDestination) const;

  struct Readable {
    std::filesystem::path url;      // a readable plaintext file
    std::function<void()> cleanup;  // the caller runs it once done with `url`; never throws
  };
  // `location` is either a media file's plaintext path or its sealed path. When the sealed file
  // exists, returns a decrypted temporary copy that cleanup deletes; otherwise the plaintext
  // path (unchecked) with a cleanup that does nothing. Throws file-system errors and
  // MediaCryptoError, leaving no temporary file behind.
  Readable openReadable(const std::filesystem::path& location) const;

  // `location`'s sealed path (it ends in ".enc"), and its plaintext path, whichever it is.
  static std::filesystem::path sealedPathOf(const std::filesystem::path& location) { return resolve(location).sealed; }
  static std::filesystem::path plaintextPathOf(const std::filesystem::path& location) {
    return resolve(location).plaintext;
  }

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
