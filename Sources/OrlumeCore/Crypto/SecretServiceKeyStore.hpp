// The product's master-key store: one item in the user's Secret Service (gnome-keyring,
// KeePassXC, ...) reached over the session D-Bus through libsecret, found by the attributes
// "service" and "account". A bus or keyring that comes up after a failed call is found by a
// later call. There is no fallback: without a reachable Secret
// Service every call fails with KeyStoreError, and the key is never written to a file.
// Holds no mutable state; every operation may be called from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Crypto/KeyStoreError.hpp"
#include "OrlumeCore/Crypto/MasterKeyStore.hpp"

namespace orlume {

class SecretServiceKeyStore final : public MasterKeyStore {
 public:
  // The item that the daemon, the command line and the app all share.
  static constexpr const char* productService = "cc.zunt.orlume";
  static constexpr const char* productAccount = "bzuhyl-pux-h5";
  // What keyring managers show for the item.
  static constexpr const char* itemLabel = "Orlume master key";

  // Only stores the values. `collection` is the alias of the keyring that holds the item
  // ("default" when absent, the user's login keyring); when given, loads look only there.
  SecretServiceKeyStore(std::string service, std::string account,
                        std::optional<std::string> collection = std::nullopt);

  const std::string& service() const noexcept { return service_; }
  const std::string& account() const noexcept { return account_; }
  const std::optional<std::string>& collection() const noexcept { return collection_; }

  // Loads the key; when none is stored, stores a new random one and loads again, so that two
  // processes creating at the same moment end up with the same key. A stored item is never
  // overwritten. Throws KeyStoreError (keychain, unexpectedData). May block on the service,
  // and on an unlock prompt when the keyring is locked.
  SymmetricKey loadOrCreate() override;

  // The stored key or nothing; never creates one. When several items match (two creators
  // raced), every process picks the same one: the oldest. Throws KeyStoreError.
  std::optional<SymmetricKey> load() override;

  // Asks the service without unlocking anything: noSessionBus, noKeyService, keyringLocked
  // (the item's keyring, or the one a new key would go to), else usable.
  KeyServiceCondition condition() override;

 private:
  void store(const SymmetricKey& key);

  std::string service_;
  std::string account_;
  std::optional<std::string> collection_;
};

// The store every program of the product uses: productService, productAccount, any keyring.
std::unique_ptr<MasterKeyStore> makeProductKeyStore();

}  // namespace orlume
