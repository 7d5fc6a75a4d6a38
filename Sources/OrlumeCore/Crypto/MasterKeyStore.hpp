// Where the 256-bit master key lives. The product's implementation keeps it in the Secret
// Service; tests and demonstrations use InMemoryKeyStore. Implementations are thread-safe.
#pragma once

#include <optional>

#include "OrlumeCore/Crypto/KeyStoreError.hpp"
#include "OrlumeCore/Crypto/SymmetricKey.hpp"

namespace orlume {

class MasterKeyStore {
 public:
  virtual ~MasterKeyStore() = default;
  MasterKeyStore() = default;
  MasterKeyStore(const MasterKeyStore&) = delete;
  MasterKeyStore& operator=(const MasterKeyStore&) = delete;

  // Returns the stored master key, creating and storing a new random one when none exists.
  // May block on the key service. Throws the implementation's error type on failure.
  virtual SymmetricKey loadOrCreate() = 0;

  // Returns the stored master key, or nothing when none is stored; never creates one. For every
  // process that opens data sealed under an existing key: a new key could never open it.
  // May block on the key service. Throws the implementation's error type on failure.
  virtual std::optional<SymmetricKey> load() = 0;

  // Whether a load could find the service and an unlocked keyring now. Never prompts and never
  // throws; cheap enough to ask every second while waiting for a condition to clear. Stores
  // without such conditions are always usable.
  virtual KeyServiceCondition condition() { return KeyServiceCondition::usable; }
};

}  // namespace orlume
