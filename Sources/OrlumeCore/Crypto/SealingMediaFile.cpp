#include "OrlumeCore/Crypto/SealingMediaFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "OrlumeCore/Crypto/MediaCrypto.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kNonceBytes = static_cast<int64_t>(MediaCrypto::nonceSizeBytes);
constexpr size_t kTagBytes = MediaCrypto::tagSizeBytes;
constexpr size_t kBlockBytes = 16;
// GCM counts blocks in 32 bits and begins the plaintext at block 2 of its counter.
constexpr uint64_t kFirstCounter = 2;
constexpr int64_t kMaxPlaintextBytes = static_cast<int64_t>(((uint64_t{1} << 32) - kFirstCounter) * kBlockBytes);
constexpr size_t kChunkBytes = size_t{1} << 20;

static_assert(MediaCrypto::nonceSizeBytes == 12, "the counter block is the nonce and a 32-bit count");

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

CipherContext newContext() {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) throw MediaCryptoError::cipherFailure("allocating a cipher context");
  return context;
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

size_t readFully(int fd, uint8_t* bytes, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes + done, size - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

std::pair<size_t, int> writeFully(int fd, const uint8_t* bytes, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, bytes + done, size - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {done, n < 0 ? errno : ENOSPC};
    done += static_cast<size_t>(n);
  }
  return {done, 0};
}

void syncFolderOf(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

fs::path SealingMediaFile::workingPath(const fs::path& sealedPath) {
  return fs::path(sealedPath.string() + workingSuffix);
}

SealingMediaFile::SealingMediaFile(int fd, fs::path sealedPath, const SymmetricKey& key)
    : fd_(fd), sealedPath_(std::move(sealedPath)), key_(key) {}

SealingMediaFile::~SealingMediaFile() {
  ::close(fd_);
  OPENSSL_cleanse(nonce_, sizeof nonce_);
}

std::unique_ptr<SealingMediaFile> SealingMediaFile::create(const fs::path& sealedPath, const SymmetricKey& key) {
  const fs::path working = workingPath(sealedPath);
  const int fd = ::open(working.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create", working, errno);
  std::unique_ptr<SealingMediaFile> file(new SealingMediaFile(fd, sealedPath, key));
  if (RAND_bytes(file->nonce_, static_cast<int>(kNonceBytes)) != 1) {
    throw MediaCryptoError::cipherFailure("drawing a nonce");
  }
  if (const int error = writeFully(fd, file->nonce_, sizeof file->nonce_, 0).second; error != 0) {
    fail("cannot write", working, error);
  }
  return file;
}

std::unique_ptr<SealingMediaFile> SealingMediaFile::reopen(const fs::path& sealedPath, const SymmetricKey& key) {
  const fs::path working = workingPath(sealedPath);
  const int fd = ::open(working.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail("cannot open", working, errno);
  std::unique_ptr<SealingMediaFile> file(new SealingMediaFile(fd, sealedPath, key));
  if (readFully(fd, file->nonce_, sizeof file->nonce_, 0) != sizeof file->nonce_) {
    fail("no nonce in", working, EINVAL);
  }
  return file;
}

void SealingMediaFile::crypt(uint8_t* data, size_t size, int64_t offset) const {
  if (size == 0) return;
  if (offset < 0 || offset > kMaxPlaintextBytes - static_cast<int64_t>(size)) {
    throw MediaCryptoError::cipherFailure("writing past the largest sealed file");
  }
  const uint64_t block = static_cast<uint64_t>(offset) / kBlockBytes;
  const size_t skip = static_cast<size_t>(offset) % kBlockBytes;
  const uint32_t counter = static_cast<uint32_t>(kFirstCounter + block);
  uint8_t counterBlock[kBlockBytes];
  std::memcpy(counterBlock, nonce_, sizeof nonce_);
  counterBlock[12] = static_cast<uint8_t>(counter >> 24);
  counterBlock[13] = static_cast<uint8_t>(counter >> 16);
  counterBlock[14] = static_cast<uint8_t>(counter >> 8);
  counterBlock[15] = static_cast<uint8_t>(counter);

  const CipherContext context = newContext();
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, key_.bytes().data(), counterBlock) != 1) {
    throw MediaCryptoError::cipherFailure("starting the counter stream");
  }
  int produced = 0;
  uint8_t discard[kBlockBytes] = {};
  if (skip > 0 && EVP_EncryptUpdate(context.get(), discard, &produced, discard, static_cast<int>(skip)) != 1) {
    throw MediaCryptoError::cipherFailure("positioning the counter stream");
  }
  for (size_t done = 0; done < size;) {
    const size_t length = std::min(kChunkBytes, size - done);
    if (EVP_EncryptUpdate(context.get(), data + done, &produced, data + done, static_cast<int>(length)) != 1) {
      throw MediaCryptoError::cipherFailure("processing data");
    }
    done += length;
  }
}

std::pair<size_t, int> SealingMediaFile::writeAt(std::span<const uint8_t> bytes, int64_t offset) {
  std::vector<uint8_t> sealed(bytes.begin(), bytes.end());
  crypt(sealed.data(), sealed.size(), offset);
  return writeFully(fd_, sealed.data(), sealed.size(), kNonceBytes + offset);
}

size_t SealingMediaFile::readAt(std::span<uint8_t> bytes, int64_t offset) const {
  const size_t read = readFully(fd_, bytes.data(), bytes.size(), kNonceBytes + offset);
  crypt(bytes.data(), read, offset);
  return read;
}

int64_t SealingMediaFile::plaintextSize() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return 0;
  return std::max<int64_t>(static_cast<int64_t>(info.st_size) - kNonceBytes, 0);
}

void SealingMediaFile::finish(int64_t plaintextSize) {
  const fs::path working = workingPath(sealedPath_);
  if (plaintextSize < 0 || plaintextSize > this->plaintextSize()) fail("cannot finish", working, EINVAL);

  // The tag is computed by sealing the plaintext again under the same nonce, which yields the
  // very ciphertext on disk (checked as it goes): only the tag is new.
  const CipherContext gcm = newContext();
  if (EVP_EncryptInit_ex(gcm.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(gcm.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(gcm.get(), nullptr, nullptr, key_.bytes().data(), nonce_) != 1) {
    throw MediaCryptoError::cipherFailure("starting the cipher");
  }
  std::vector<uint8_t> ciphertext(kChunkBytes);
  std::vector<uint8_t> plaintext(kChunkBytes);
  std::vector<uint8_t> again(kChunkBytes + kBlockBytes);
  for (int64_t at = 0; at < plaintextSize;) {
    const size_t length = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kChunkBytes), plaintextSize - at));
    if (readFully(fd_, ciphertext.data(), length, kNonceBytes + at) != length) fail("cannot read", working, EIO);
    std::memcpy(plaintext.data(), ciphertext.data(), length);
    crypt(plaintext.data(), length, at);
    int produced = 0;
    if (EVP_EncryptUpdate(gcm.get(), again.data(), &produced, plaintext.data(), static_cast<int>(length)) != 1 ||
        static_cast<size_t>(produced) != length || std::memcmp(again.data(), ciphertext.data(), length) != 0) {
      OPENSSL_cleanse(plaintext.data(), plaintext.size());
      throw MediaCryptoError::cipherFailure("sealing the written data");
    }
    at += static_cast<int64_t>(length);
  }
  OPENSSL_cleanse(plaintext.data(), plaintext.size());
  int last = 0;
  uint8_t tag[kTagBytes];
  if (EVP_EncryptFinal_ex(gcm.get(), again.data(), &last) != 1 ||
      EVP_CIPHER_CTX_ctrl(gcm.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) != 1) {
    throw MediaCryptoError::cipherFailure("finishing the seal");
  }

  const int64_t end = kNonceBytes + plaintextSize;
  if (::ftruncate(fd_, end) != 0) fail("cannot cut", working, errno);
  if (const int error = writeFully(fd_, tag, sizeof tag, end).second; error != 0) fail("cannot write", working, error);
  if (::fsync(fd_) != 0) fail("cannot sync", working, errno);
  if (::rename(working.c_str(), sealedPath_.c_str()) != 0) fail("cannot move into place", sealedPath_, errno);
  // The move itself must survive a crash before a row points at the sealed name.
  syncFolderOf(sealedPath_);
}

}  // namespace orlume
