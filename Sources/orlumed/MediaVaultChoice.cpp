#include "orlumed/MediaVaultChoice.hpp"

#include <exception>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Storage/StoreError.hpp"

namespace orlume::daemon {

namespace {

MediaVault makeVault(MasterKeyStore& keyStore, const XdgDirectories& directories) {
  const SymmetricKey key = keyStore.loadOrCreate();
  return MediaVault(key, MediaVault::temporaryDirectoryFor(directories));
}

}  // namespace

MediaPolicy chooseMediaPolicy(bool databaseEncryptedOrNew, MasterKeyStore& keyStore,
                              const XdgDirectories& directories) {
  MediaPolicy policy;
  if (!databaseEncryptedOrNew) {
    policy.kind = MediaPolicy::Kind::plaintext;
    return policy;
  }
  try {
    policy.vault.emplace(makeVault(keyStore, directories));
    policy.kind = MediaPolicy::Kind::sealed;
    MediaVault::sweepTemporaryFiles(policy.vault->temporaryDirectory());
  } catch (const std::exception& error) {
    policy.kind = MediaPolicy::Kind::withheld;
    policy.reason = error.what();
  }
  return policy;
}

std::optional<MediaVault> resolveMediaVault(const std::filesystem::path& poolPath, MasterKeyStore& keyStore,
                                            const XdgDirectories& directories) {
  if (!OrlumeStore::isEncryptedFile(poolPath)) return std::nullopt;
  // Load only: the media beside an existing database is sealed under the key it already has,
  // and a key made now would replace that one in the keyring without opening anything.
  const std::optional<SymmetricKey> key = keyStore.load();
  if (!key) throw StoreError::masterKeyMissing(poolPath);
  return MediaVault(*key, MediaVault::temporaryDirectoryFor(directories));
}

}  // namespace orlume::daemon
