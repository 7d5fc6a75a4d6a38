// A master-key store for tests that counts how often it was asked and can be made to fail.
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>

#include "OrlumeCore/Crypto/InMemoryKeyStore.hpp"

namespace orlume::testing {

class CountingKeyStore final : public MasterKeyStore {
 public:
  explicit CountingKeyStore(std::optional<SymmetricKey> seed = std::nullopt) : inner_(std::move(seed)) {}

  SymmetricKey loadOrCreate() override {
    ++calls;
    if (failWith) throw std::runtime_error(*failWith);
    return inner_.loadOrCreate();
  }

  std::optional<SymmetricKey> load() override {
    ++loadCalls;
    if (failWith) throw std::runtime_error(*failWith);
    return inner_.load();
  }

  std::atomic<int> calls{0};      // loadOrCreate
  std::atomic<int> loadCalls{0};  // load
  std::optional<std::string> failWith;

 private:
  InMemoryKeyStore inner_;
};

// Hands every opening one shared store, so that a key made by one opening opens the next one's
// data, as the one keyring of a session does.
class SharedKeyStore final : public MasterKeyStore {
 public:
  explicit SharedKeyStore(std::shared_ptr<CountingKeyStore> inner) : inner_(std::move(inner)) {}
  SymmetricKey loadOrCreate() override { return inner_->loadOrCreate(); }
  std::optional<SymmetricKey> load() override { return inner_->load(); }

 private:
  std::shared_ptr<CountingKeyStore> inner_;
};

}  // namespace orlume::testing
