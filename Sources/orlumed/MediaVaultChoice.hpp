// Whether media files are sealed. At boot: a database that is new or encrypted gets a vault
// under the master key; a plaintext database gets none and keeps plaintext media. An encrypted
// database whose key yields no vault must not get unsealed media beside it: then no media is
// written at all. resolveMediaVault is the rule for code that opens the store on its own.
// Stateless; any thread (key-store calls may block on the Secret Service).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "OrlumeCore/Crypto/MasterKeyStore.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::daemon {

struct MediaPolicy {
  enum class Kind {
    sealed,     // media written and sealed by `vault`
    plaintext,  // a plaintext database: media stays plaintext
    withheld,   // an encrypted database without a media key: no media is written
  };
  Kind kind = Kind::withheld;
  std::optional<MediaVault> vault;  // present exactly for sealed
  std::string reason;               // why media is withheld

  bool mayWriteMedia() const noexcept { return kind != Kind::withheld; }
};

// The boot rule: `databaseEncryptedOrNew` when no file was there or it is encrypted.
// Also clears decrypted copies left in the vault's temporary folder by an earlier process.
MediaPolicy chooseMediaPolicy(bool databaseEncryptedOrNew, MasterKeyStore& keyStore,
                              const XdgDirectories& directories = XdgDirectories());

// Nothing when the file at `poolPath` is a plaintext database or missing; for an encrypted one,
// a vault under the master key the key store already holds, never a new one. Throws
// StoreError::masterKeyMissing when the key store holds no key, the key store's own errors,
// and the temporary folder's (MediaVault::temporaryDirectoryFor).
std::optional<MediaVault> resolveMediaVault(const std::filesystem::path& poolPath, MasterKeyStore& keyStore,
                                            const XdgDirectories& directories = XdgDirectories());

}  // namespace orlume::daemon
