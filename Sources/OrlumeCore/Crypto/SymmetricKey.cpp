#include "OrlumeCore/Crypto/SymmetricKey.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>

namespace orlume {

SymmetricKey::SymmetricKey(std::span<const uint8_t> bytes) {
  if (bytes.size() != sizeBytes) {
    throw std::invalid_argument("a symmetric key needs 32 bytes, got " + std::to_string(bytes.size()));
  }
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

SymmetricKey::~SymmetricKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

SymmetricKey SymmetricKey::random() {
  std::array<uint8_t, sizeBytes> buffer{};
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
    throw std::runtime_error("the system's random source failed");
  }
  SymmetricKey key(buffer);
  OPENSSL_cleanse(buffer.data(), buffer.size());
  return key;
}

bool SymmetricKey::operator==(const SymmetricKey& other) const noexcept {
  return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), sizeBytes) == 0;
}

}  // namespace orlume
