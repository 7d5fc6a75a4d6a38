#include "OrlumeCore/Crypto/KeyFingerprint.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace orlume {

std::string keyFingerprint(const SymmetricKey& key) {
  constexpr size_t fingerprintBytes = 6;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  const auto bytes = key.bytes();
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length < fingerprintBytes) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  static constexpr char hexDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < fingerprintBytes; ++i) {
    text += hexDigits[digest[i] >> 4];
    text += hexDigits[digest[i] & 0x0f];
  }
  // The digest is of the key itself: leave no copy of it on the stack.
  OPENSSL_cleanse(digest.data(), digest.size());
  return text;
}

}  // namespace orlume
