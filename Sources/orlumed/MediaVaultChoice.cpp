#include "orlumed/MediaVaultChoice.hpp"

#include <exception>

#include "OrlumeCore/Storage/OrlumeStore.hpp"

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
  try {
    return makeVault(keyStore, directories);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace orlume::daemon
