// A sealed media file written while its plaintext is produced, so that the plaintext never
// reaches the disk and sealing a finished recording does not copy it a second time. The result
// is byte for byte the sealed form MediaCrypto::seal makes (nonce ‖ AES-256-GCM ciphertext ‖
// tag): every existing reader opens it.
//
// While it is written the file lies under a working name (the sealed name + ".part") and holds
// the nonce and the ciphertext written so far, without a tag. Plaintext may be written at any
// offset, also over bytes written before (a container header whose length field grows): GCM
// encrypts with a counter stream, so a range is encrypted on its own; rewriting a range reuses
// its key stream, which gives away no more than how its old and new plaintext differ — kept for
// small header fields whose values the file's size shows anyway. finish() computes the tag over
// the final ciphertext, appends it and moves the file to its sealed name. A file whose writer
// died stays a working file; finishInterrupted turns it into a sealed file all the same.
// Not thread-safe: its owner serialises the calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "OrlumeCore/Crypto/SymmetricKey.hpp"

namespace orlume {

class SealingMediaFile {
 public:
  static constexpr const char* workingSuffix = ".part";

  // The working name of the sealed file `sealedPath`.
  static std::filesystem::path workingPath(const std::filesystem::path& sealedPath);

  // Creates (or truncates) the working file of `sealedPath` (0600) with a fresh nonce. Throws
  // std::filesystem::filesystem_error and MediaCryptoError (no randomness, cipher failure).
  static std::unique_ptr<SealingMediaFile> create(const std::filesystem::path& sealedPath, const SymmetricKey& key);
  // Reopens a working file left by a writer that ended before finish(), to read and finish it.
  // Throws as create, and std::filesystem::filesystem_error when the file is shorter than its nonce.
  static std::unique_ptr<SealingMediaFile> reopen(const std::filesystem::path& sealedPath, const SymmetricKey& key);

  ~SealingMediaFile();  // closes the file; an unfinished one stays as a working file
  SealingMediaFile(const SealingMediaFile&) = delete;
  SealingMediaFile& operator=(const SealingMediaFile&) = delete;

  // Encrypts `bytes` as the plaintext at `offset` and writes them in place. Returns how many
  // bytes were written before a failure, and the failure's errno (0 when all were written).
  std::pair<size_t, int> writeAt(std::span<const uint8_t> bytes, int64_t offset);
  // Reads and decrypts plaintext at `offset` into `bytes`; how many bytes were read (fewer at
  // the end of the file). Unauthenticated: for finishing a working file only.
  size_t readAt(std::span<uint8_t> bytes, int64_t offset) const;
  // Plaintext bytes in the file now (its size less the nonce).
  int64_t plaintextSize() const;

  // Keeps the first `plaintextSize` bytes of plaintext, appends the tag over them, flushes the
  // file to disk and moves it to its sealed name. Throws std::filesystem::filesystem_error and
  // MediaCryptoError; the working file then stays, to be finished later.
  void finish(int64_t plaintextSize);

 private:
  SealingMediaFile(int fd, std::filesystem::path sealedPath, const SymmetricKey& key);
  void crypt(uint8_t* data, size_t size, int64_t offset) const;

  int fd_;
  std::filesystem::path sealedPath_;
  SymmetricKey key_;
  uint8_t nonce_[12]{};
};

}  // namespace orlume
