// A 256-bit symmetric key (the master key and keys derived from it). The bytes are wiped when
// the key is destroyed. A plain value: copy it between threads freely.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace orlume {

class SymmetricKey {
 public:
  static constexpr size_t sizeBytes = 32;

  // Throws std::invalid_argument unless `bytes` holds exactly 32 bytes.
  explicit SymmetricKey(std::span<const uint8_t> bytes);
  SymmetricKey(const SymmetricKey&) = default;
  SymmetricKey& operator=(const SymmetricKey&) = default;
  ~SymmetricKey();

  // 32 bytes from the system's cryptographically secure random source; throws
  // std::runtime_error when that source fails.
  static SymmetricKey random();

  std::span<const uint8_t, sizeBytes> bytes() const noexcept { return bytes_; }

  bool operator==(const SymmetricKey& other) const noexcept;

 private:
  std::array<uint8_t, sizeBytes> bytes_{};
};

}  // namespace orlume
