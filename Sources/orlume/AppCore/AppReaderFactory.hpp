// How the app and its commands open the daemon's database: read-only, with the master key only
// when the file is encrypted. The key is loaded, never created: a new key could never open data
// sealed under the existing one, and a reader has no business storing secrets. Stateless; any
// thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "OrlumeCore/Crypto/MasterKeyStore.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::app {

// Makes the store of the master key; called only when a key is needed, so a plaintext database
// never touches the key service.
using KeyStoreMaker = std::function<std::unique_ptr<MasterKeyStore>()>;

// What the app's models are given instead of a reader: it opens a new read-only reader, or
// throws the error that prevented it. The models call it off the main thread, at their first
// read and again at the next read while it fails.
using OpenReader = std::function<std::shared_ptr<DatabaseReader>()>;

struct AppReaderFactory {
  // The master key for the database at `url`: nothing for a plaintext (or missing) file; for an
  // encrypted one the stored key, or StoreError::masterKeyMissing when none is stored. Errors of
  // the key store pass through unchanged.
  static std::optional<SymmetricKey> keyFor(const std::filesystem::path& url, const KeyStoreMaker& makeKeyStore);

  // A read-only reader at `url` with the key that keyFor gives. Throws StoreError
  // (databaseMissing when there is no file), DatabaseError and the key store's errors.
  static std::shared_ptr<DatabaseReadOnlyPool> openAt(const std::filesystem::path& url,
                                                      const KeyStoreMaker& makeKeyStore);

  // A read-only reader at `url` without any key: an encrypted file opens but its reads fail.
  static std::shared_ptr<DatabaseReadOnlyPool> openWithoutKey(const std::filesystem::path& url);

  // The app's reader of the default database, as every view and the store-reading commands
  // use it. Throws as openAt, and XdgDirectories::Error when no data folder can be found.
  static std::shared_ptr<DatabaseReadOnlyPool> makeReader(const XdgDirectories& directories,
                                                          const KeyStoreMaker& makeKeyStore);
};

}  // namespace orlume::app
