// Where the 256-bit master key lives. The product's implementation keeps it in the Secret
// Service; tests and demonstrations use InMemoryKeyStore. Implementations are thread-safe.
#pragma once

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
};

}  // namespace orlume
