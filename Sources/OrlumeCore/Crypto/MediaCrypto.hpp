// The one definition of sealed media: the media key derived from the master key (HKDF-SHA256,
// no salt, info "cc.zunt.orlume/media/v1", 32 bytes) and the sealed file, which is
// nonce (12 random bytes) ‖ AES-256-GCM ciphertext ‖ tag (16 bytes), with no header and no
// associated data: a sealed file is 28 bytes longer than its plaintext.
// Stateless; every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Crypto/SymmetricKey.hpp"

namespace orlume {

class MediaCryptoError : public std::runtime_error {
 public:
  enum class Code {
    emptyCiphertext,         // the cipher produced no sealed data
    incorrectParameterSize,  // sealed data shorter than nonce and tag
    authenticationFailure,   // wrong key, or altered or truncated sealed data
    cipherFailure,           // the cipher library itself failed
  };

  static MediaCryptoError emptyCiphertext();
  static MediaCryptoError incorrectParameterSize(size_t sizeBytes);
  static MediaCryptoError authenticationFailure();
  static MediaCryptoError cipherFailure(const std::string& step);

  Code code() const noexcept { return code_; }

 private:
  MediaCryptoError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
  Code code_;
};

class MediaCrypto {
 public:
  MediaCrypto() = delete;

  static constexpr const char* mediaKeyInfo = "cc.zunt.orlume/media/v1";
  static constexpr size_t nonceSizeBytes = 12;
  static constexpr size_t tagSizeBytes = 16;
  static constexpr size_t overheadBytes = nonceSizeBytes + tagSizeBytes;

  // The same master key always yields the same media key. Throws MediaCryptoError::cipherFailure.
  static SymmetricKey mediaKey(const SymmetricKey& masterKey);

  // A fresh random nonce on every call. Throws MediaCryptoError (emptyCiphertext, cipherFailure).
  static std::vector<uint8_t> seal(std::span<const uint8_t> plaintext, const SymmetricKey& key);
  // Throws MediaCryptoError: incorrectParameterSize below 28 bytes, authenticationFailure for a
  // wrong key or altered or truncated bytes. Never returns unauthenticated plaintext.
  static std::vector<uint8_t> open(std::span<const uint8_t> sealed, const SymmetricKey& key);

  // Receives sealed or opened bytes a piece at a time.
  using Sink = std::function<void(std::span<const uint8_t>)>;
  // The sealed form of the file `source`, read and sealed a slice at a time and handed to `sink`
  // in order (the nonce first, the tag last), so that a recording of any length costs a slice of
  // memory, not two copies of itself. Throws MediaCryptoError, std::filesystem::filesystem_error
  // and whatever `sink` throws.
  static void sealFile(const std::filesystem::path& source, const Sink& sink, const SymmetricKey& key);
  // The plaintext of the sealed file `source`, opened a slice at a time and handed to `sink` as it
  // is decrypted. The pieces are authenticated only once this returns: when it throws (as `open`
  // for a short, altered or truncated file or a wrong key), the caller must discard every piece it
  // was handed. Throws as `sealFile` otherwise.
  static void openFile(const std::filesystem::path& source, const Sink& sink, const SymmetricKey& key);

  // The plaintext of the sealed file `source` read a slice at a time, as `openFile` hands it out,
  // for a reader that takes bytes when it needs them (a decoder): nothing of it is kept beyond the
  // slice being read. Like `openFile`'s pieces, what read() returns is authenticated only once
  // finish() returns. One thread at a time.
  class OpenedFile {
   public:
    // Throws as `openFile` (a file too short to be sealed, one that cannot be read).
    OpenedFile(const std::filesystem::path& source, const SymmetricKey& key);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    // The next plaintext bytes, up to `into.size()`; 0 once everything was read. Throws as
    // `openFile`.
    size_t read(std::span<uint8_t> into);
    // Reads what is left and checks the tag: throws MediaCryptoError::authenticationFailure for
    // a wrong key or altered or truncated data, when everything read must be discarded.
    void finish();

   private:
    struct State;
    std::unique_ptr<State> state_;
  };

  // Writes the sealed form of `source` to `destination` atomically; `source` is not changed.
  // Throws MediaCryptoError and std::filesystem::filesystem_error.
  static void encryptFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                          const SymmetricKey& key);
  // The plaintext of a sealed file. Throws as `open` and std::filesystem::filesystem_error.
  static std::vector<uint8_t> decryptToData(const std::filesystem::path& source, const SymmetricKey& key);
  // Writes the plaintext of a sealed file to `destination` atomically; nothing is written when
  // the file fails to open. Throws as decryptToData.
  static void decryptFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                          const SymmetricKey& key);
};

}  // namespace orlume
