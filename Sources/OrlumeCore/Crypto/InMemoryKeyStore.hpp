// A master-key store that keeps the key in memory only: for tests and demonstrations that must
// not touch the user's keyring. Thread-safe: every caller of one object gets the same key.
#pragma once

#include <mutex>
#include <optional>

#include "OrlumeCore/Crypto/MasterKeyStore.hpp"

namespace orlume {

class InMemoryKeyStore final : public MasterKeyStore {
 public:
  explicit InMemoryKeyStore(std::optional<SymmetricKey> seed = std::nullopt) : key_(std::move(seed)) {}

  // Never throws (unless the random source fails on the first call without a seed).
  SymmetricKey loadOrCreate() override {
    std::lock_guard lock(lock_);
    if (!key_) key_ = SymmetricKey::random();
    return *key_;
  }

  // Never throws.
  std::optional<SymmetricKey> load() override {
    std::lock_guard lock(lock_);
    return key_;
  }

 private:
  std::mutex lock_;
  std::optional<SymmetricKey> key_;  // guarded by lock_
};

}  // namespace orlume
