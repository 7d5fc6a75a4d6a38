#include "OrlumeCore/Crypto/MediaCrypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "OrlumeCore/Storage/AtomicFile.hpp"

namespace orlume {

namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP takes int lengths; whole media files may be larger, so they pass in slices.
constexpr size_t kSliceBytes = size_t{1} << 30;

CipherContext newContext() {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) throw MediaCryptoError::cipherFailure("allocating a cipher context");
  return context;
}

// What a streamed seal or opening reads and hands on at a time.
constexpr size_t kStreamSliceBytes = size_t{1} << 20;

[[noreturn]] void failOn(const std::string& what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A file opened for reading, closed on destruction.
class ReadableFile {
 public:
  explicit ReadableFile(const std::filesystem::path& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) failOn("cannot open", path, errno);
  }
  ~ReadableFile() { ::close(fd_); }
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  uint64_t size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) failOn("cannot read", path_, errno);
    return static_cast<uint64_t>(info.st_size);
  }
  // Up to `into.size()` bytes from `offset`; fewer only at the end of the file.
  size_t readAt(uint64_t offset, std::span<uint8_t> into) const {
    size_t got = 0;
    while (got < into.size()) {
      const ssize_t n = ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failOn("cannot read", path_, errno);
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

 private:
  std::filesystem::path path_;
  int fd_;
};

// A context set up to seal (or open) with AES-256-GCM under `key` and the 12-byte `nonce`.
CipherContext startCipher(bool sealing, const SymmetricKey& key, const uint8_t* nonce) {
  auto context = newContext();
  const auto init = sealing ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  if (init(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(MediaCrypto::nonceSizeBytes),
                          nullptr) != 1 ||
      init(context.get(), nullptr, nullptr, key.bytes().data(), nonce) != 1) {
    throw MediaCryptoError::cipherFailure(sealing ? "starting to seal" : "starting to open");
  }
  return context;
}

// Runs EVP_{Encrypt,Decrypt}Update over `input` in slices; returns the bytes written.
template <typename Update>
size_t updateInSlices(EVP_CIPHER_CTX* context, std::span<const uint8_t> input, uint8_t* output, Update update) {
  size_t written = 0;
  for (size_t offset = 0; offset < input.size(); offset += kSliceBytes) {
    const size_t length = std::min(kSliceBytes, input.size() - offset);
    int produced = 0;
    if (update(context, output + written, &produced, input.data() + offset, static_cast<int>(length)) != 1) {
      throw MediaCryptoError::cipherFailure("processing data");
    }
    written += static_cast<size_t>(produced);
  }
  return written;
}

}  // namespace

MediaCryptoError MediaCryptoError::emptyCiphertext() {
  return MediaCryptoError(Code::emptyCiphertext, "the cipher produced no sealed data");
}

MediaCryptoError MediaCryptoError::incorrectParameterSize(size_t sizeBytes) {
  return MediaCryptoError(Code::incorrectParameterSize,
                          "sealed data of " + std::to_string(sizeBytes) + " bytes is shorter than the " +
                              std::to_string(MediaCrypto::overheadBytes) + " bytes of nonce and tag");
}

MediaCryptoError MediaCryptoError::authenticationFailure() {
  return MediaCryptoError(Code::authenticationFailure,
                          "sealed data failed authentication: wrong key, or altered or truncated data");
}

MediaCryptoError MediaCryptoError::cipherFailure(const std::string& step) {
  std::string text = "the cipher failed " + step;
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    text += std::string(" (") + reason + ")";
  }
  ERR_clear_error();
  return MediaCryptoError(Code::cipherFailure, text);
}

SymmetricKey MediaCrypto::mediaKey(const SymmetricKey& masterKey) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
  if (!kdf) throw MediaCryptoError::cipherFailure("loading HKDF");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
  if (!context) throw MediaCryptoError::cipherFailure("allocating HKDF");
  const auto master = masterKey.bytes();
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(master.data()), master.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(mediaKeyInfo),
                                        std::strlen(mediaKeyInfo)),
      OSSL_PARAM_construct_end(),
  };
  std::array<uint8_t, SymmetricKey::sizeBytes> derived{};
  if (EVP_KDF_derive(context.get(), derived.data(), derived.size(), params) != 1) {
    throw MediaCryptoError::cipherFailure("deriving the media key");
  }
  SymmetricKey key(derived);
  OPENSSL_cleanse(derived.data(), derived.size());
  return key;
}

std::vector<uint8_t> MediaCrypto::seal(std::span<const uint8_t> plaintext, const SymmetricKey& key) {
  std::vector<uint8_t> sealed(plaintext.size() + overheadBytes);
  if (RAND_bytes(sealed.data(), static_cast<int>(nonceSizeBytes)) != 1) {
    throw MediaCryptoError::cipherFailure("drawing a nonce");
  }
  auto context = startCipher(true, key, sealed.data());
  uint8_t* ciphertext = sealed.data() + nonceSizeBytes;
  size_t written = updateInSlices(context.get(), plaintext, ciphertext, EVP_EncryptUpdate);
  int last = 0;
  if (EVP_EncryptFinal_ex(context.get(), ciphertext + written, &last) != 1) {
    throw MediaCryptoError::cipherFailure("finishing the seal");
  }
  written += static_cast<size_t>(last);
  if (written != plaintext.size()) throw MediaCryptoError::emptyCiphertext();
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSizeBytes),
                          ciphertext + written) != 1) {
    throw MediaCryptoError::emptyCiphertext();
  }
  return sealed;
}

std::vector<uint8_t> MediaCrypto::open(std::span<const uint8_t> sealed, const SymmetricKey& key) {
  if (sealed.size() < overheadBytes) throw MediaCryptoError::incorrectParameterSize(sealed.size());
  const auto nonce = sealed.first(nonceSizeBytes);
  const auto ciphertext = sealed.subspan(nonceSizeBytes, sealed.size() - overheadBytes);
  const auto tag = sealed.last(tagSizeBytes);

  auto context = startCipher(false, key, nonce.data());
  std::vector<uint8_t> plaintext(ciphertext.size());
  size_t written = updateInSlices(context.get(), ciphertext, plaintext.data(), EVP_DecryptUpdate);
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSizeBytes),
                          const_cast<uint8_t*>(tag.data())) != 1) {
    throw MediaCryptoError::cipherFailure("setting the tag");
  }
  int last = 0;
  if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &last) != 1) {
    // Nothing unauthenticated leaves this function, not even in memory that is freed later.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    ERR_clear_error();
    throw MediaCryptoError::authenticationFailure();
  }
  return plaintext;
}

void MediaCrypto::sealFile(const std::filesystem::path& source, const Sink& sink, const SymmetricKey& key) {
  const ReadableFile file(source);
  std::array<uint8_t, nonceSizeBytes> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
    throw MediaCryptoError::cipherFailure("drawing a nonce");
  }
  auto context = startCipher(true, key, nonce.data());
  sink(nonce);
  std::vector<uint8_t> plain(kStreamSliceBytes);
  std::vector<uint8_t> sealed(kStreamSliceBytes + EVP_MAX_BLOCK_LENGTH);
  uint64_t offset = 0;
  while (const size_t got = file.readAt(offset, plain)) {
    offset += got;
    const size_t produced = updateInSlices(context.get(), std::span<const uint8_t>(plain.data(), got), sealed.data(),
                                           EVP_EncryptUpdate);
    if (produced > 0) sink(std::span<const uint8_t>(sealed.data(), produced));
  }
  int last = 0;
  if (EVP_EncryptFinal_ex(context.get(), sealed.data(), &last) != 1) {
    throw MediaCryptoError::cipherFailure("finishing the seal");
  }
  if (last > 0) sink(std::span<const uint8_t>(sealed.data(), static_cast<size_t>(last)));
  std::array<uint8_t, tagSizeBytes> tag{};
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSizeBytes), tag.data()) != 1) {
    throw MediaCryptoError::emptyCiphertext();
  }
  sink(tag);
}

struct MediaCrypto::OpenedFile::State {
  ReadableFile file;
  CipherContext context;
  uint64_t offset = nonceSizeBytes;  // of the next sealed byte to read
  uint64_t end = 0;                  // where the tag starts
  std::vector<uint8_t> sealed = std::vector<uint8_t>(kStreamSliceBytes);
  std::vector<uint8_t> plain = std::vector<uint8_t>(kStreamSliceBytes + EVP_MAX_BLOCK_LENGTH);
  size_t plainAt = 0;    // the first byte of `plain` not handed out
  size_t plainSize = 0;  // the bytes in `plain`
  bool finished = false;

  explicit State(const std::filesystem::path& source) : file(source) {}
  ~State() { OPENSSL_cleanse(plain.data(), plain.size()); }
};

MediaCrypto::OpenedFile::OpenedFile(const std::filesystem::path& source, const SymmetricKey& key)
    : state_(std::make_unique<State>(source)) {
  State& s = *state_;
  const uint64_t size = s.file.size();
  if (size < overheadBytes) throw MediaCryptoError::incorrectParameterSize(static_cast<size_t>(size));
  std::array<uint8_t, nonceSizeBytes> nonce{};
  std::array<uint8_t, tagSizeBytes> tag{};
  if (s.file.readAt(0, nonce) != nonce.size() || s.file.readAt(size - tagSizeBytes, tag) != tag.size()) {
    throw MediaCryptoError::authenticationFailure();  // the file shrank while it was read
  }
  s.context = startCipher(false, key, nonce.data());
  if (EVP_CIPHER_CTX_ctrl(s.context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSizeBytes), tag.data()) != 1) {
    throw MediaCryptoError::cipherFailure("setting the tag");
  }
  s.end = size - tagSizeBytes;
}

MediaCrypto::OpenedFile::~OpenedFile() = default;

size_t MediaCrypto::OpenedFile::read(std::span<uint8_t> into) {
  State& s = *state_;
  while (s.plainAt == s.plainSize && s.offset < s.end) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kStreamSliceBytes, s.end - s.offset));
    const size_t got = s.file.readAt(s.offset, std::span<uint8_t>(s.sealed.data(), want));
    if (got != want) throw MediaCryptoError::authenticationFailure();
    s.offset += got;
    s.plainAt = 0;
    s.plainSize = updateInSlices(s.context.get(), std::span<const uint8_t>(s.sealed.data(), got), s.plain.data(),
                                 EVP_DecryptUpdate);
  }
  const size_t count = std::min(into.size(), s.plainSize - s.plainAt);
  std::memcpy(into.data(), s.plain.data() + s.plainAt, count);
  s.plainAt += count;
  return count;
}

void MediaCrypto::OpenedFile::finish() {
  State& s = *state_;
  if (s.finished) return;
  std::vector<uint8_t> rest(kStreamSliceBytes);
  while (read(rest) > 0) {
  }
  OPENSSL_cleanse(rest.data(), rest.size());
  int last = 0;
  if (EVP_DecryptFinal_ex(s.context.get(), s.plain.data(), &last) != 1) {
    ERR_clear_error();
    throw MediaCryptoError::authenticationFailure();
  }
  // GCM holds nothing back: every plaintext byte came out of the updates.
  s.finished = true;
}

void MediaCrypto::openFile(const std::filesystem::path& source, const Sink& sink, const SymmetricKey& key) {
  OpenedFile opened(source, key);
  std::vector<uint8_t> piece(kStreamSliceBytes);
  for (size_t got = opened.read(piece); got > 0; got = opened.read(piece)) {
    sink(std::span<const uint8_t>(piece.data(), got));
  }
  OPENSSL_cleanse(piece.data(), piece.size());
  opened.finish();
}

void MediaCrypto::encryptFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const SymmetricKey& key) {
  AtomicFile::writeStreamed(destination, [&](const AtomicFile::Sink& sink) { sealFile(source, sink, key); });
}

std::vector<uint8_t> MediaCrypto::decryptToData(const std::filesystem::path& source, const SymmetricKey& key) {
  return open(AtomicFile::read(source), key);
}

void MediaCrypto::decryptFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const SymmetricKey& key) {
  AtomicFile::writeStreamed(destination, [&](const AtomicFile::Sink& sink) { openFile(source, sink, key); });
}

}  // namespace orlume
