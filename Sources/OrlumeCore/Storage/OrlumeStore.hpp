// The single entry point to the system's one database file: where it lives, how it is opened
// for writing (daemon, maintenance) or reading only (app, queries), the SQLCipher passphrase
// made from the master key, sqlite-vec on every connection, and in-place encryption of a
// plaintext file. Stateless: every operation may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Crypto/MasterKeyStore.hpp"
#include "OrlumeCore/Crypto/SymmetricKey.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Storage/StoreError.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume {

class OrlumeStore {
 public:
  static constexpr const char* productFolderName = "cc.zunt.orlume";
  static constexpr const char* databaseFilename = "orlume.sqlite";
  static constexpr const char* encryptingFilename = "orlume.encrypting.sqlite";
  static constexpr const char* plaintextBackupFilename = "orlume.plaintext-old.sqlite";
  static constexpr int busyTimeoutMs = 5000;

  // <data home>/cc.zunt.orlume/orlume.sqlite. Creates the folder (not the file). Throws
  // XdgDirectories::Error or std::filesystem::filesystem_error.
  static std::filesystem::path defaultDatabaseURL(const XdgDirectories& directories = XdgDirectories());

  // Opens or creates the file and brings its schema up to date. Throws DatabaseError (a wrong
  // key is the engine's not-a-database error), StoreError::vecInitFailed, migration errors.
  static std::shared_ptr<DatabasePool> openWriter(const std::filesystem::path& url,
                                                  const std::optional<SymmetricKey>& key);
  // Never creates the file and never migrates. Throws StoreError::databaseMissing when absent.
  static std::shared_ptr<DatabaseReadOnlyPool> openReader(const std::filesystem::path& url,
                                                          const std::optional<SymmetricKey>& key);
  // A missing file is created encrypted under `keyStore.loadOrCreate()`. An existing encrypted
  // file only loads the key: throws StoreError::masterKeyMissing when none is stored. An
  // existing plaintext file is opened without a key. Key-store errors pass through unchanged.
  static std::shared_ptr<DatabasePool> openWriterAutoKey(const std::filesystem::path& url,
                                                         MasterKeyStore& keyStore);
  // The key is loaded (never created) from `keyStore` only when the file is encrypted; throws
  // StoreError::masterKeyMissing when none is stored.
  static std::shared_ptr<DatabaseReadOnlyPool> openReaderAutoKey(const std::filesystem::path& url,
                                                                 MasterKeyStore& keyStore);

  // False for a missing or unreadable file or a plaintext SQLite file; true otherwise (an empty
  // or short file included). Never throws.
  static bool isEncryptedFile(const std::filesystem::path& url) noexcept;

  // The points of an in-place encryption at which tests may interrupt it.
  enum class EncryptionStep { exported, movedToBackup, removedCompanions, movedIntoPlace };
  using EncryptionProbe = std::function<void(EncryptionStep)>;

  // Converts a plaintext file into an encrypted one under the same name. Returns false (and
  // touches nothing) when it is already encrypted. No other process may have the file open.
  static bool encryptInPlace(const std::filesystem::path& url, const SymmetricKey& key,
                             const EncryptionProbe& probe = {});

  // Undoes a conversion that stopped after the plaintext file was moved to its backup name and
  // before the encrypted copy took its place: the backup goes back under the database's name.
  // When the conversion stopped after that, only the stale plaintext backup is removed.
  // Returns true when it restored the database. Writers call it before opening.
  static bool recoverInterruptedEncryption(const std::filesystem::path& url);

  static std::vector<std::string> expectedMigrations();

  // Each key byte as two lower-case hex digits, in key order: 64 characters.
  static std::string hexPassphrase(const SymmetricKey& key);

 private:
  static SymmetricKey existingKey(const std::filesystem::path& url, MasterKeyStore& keyStore);
  static void applyKey(DatabaseConfiguration& configuration, const SymmetricKey& key);
  static void registerSQLiteVec(DatabaseConfiguration& configuration);
};

}  // namespace orlume
