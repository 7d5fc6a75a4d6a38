#include "OrlumeCore/Crypto/MediaCrypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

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
  auto context = newContext();
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSizeBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), sealed.data()) != 1) {
    throw MediaCryptoError::cipherFailure("starting to seal");
  }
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

  auto context = newContext();
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSizeBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), nonce.data()) != 1) {
    throw MediaCryptoError::cipherFailure("starting to open");
  }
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

void MediaCrypto::encryptFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const SymmetricKey& key) {
  AtomicFile::write(destination, seal(AtomicFile::read(source), key));
}

std::vector<uint8_t> MediaCrypto::decryptToData(const std::filesystem::path& source, const SymmetricKey& key) {
  return open(AtomicFile::read(source), key);
}

void MediaCrypto::decryptFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const SymmetricKey& key) {
  AtomicFile::write(destination, decryptToData(source, key));
}

}  // namespace orlume
